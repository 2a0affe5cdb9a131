// znarj's writer: an ARJ archive from a folder or from files, with headers as the bootstrapper's reader takes
// them. Members are binary files stored under their path relative to the folder given ("/" between folders),
// with the entry position on the file name, which is the name the bootstrapper unpacks them under.
#pragma once

#include "ArjEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

// The most members an archive may have: the reader's member count is 16 bits wide.
constexpr size_t kArjWriterMaxMembers = 32767;
// Header fields fixed by the writer.
constexpr uint8_t kArjWriterVersion = 11;
constexpr uint8_t kArjWriterMinVersion = 1;
constexpr uint8_t kArjHostUnix = 2; // keeps 8-bit names and takes its times as seconds since 1970
constexpr uint8_t kArjFlagPathSlash = 0x10;

struct ArjInputFile
{
    std::string path;       // where to read it
    std::string storedName; // the name in the archive
};

struct ArjWriterOptions
{
    bool bStoreOnly = false; // method 0 for every member
    ArjPackLevel level = kArjPackFast;
};

// One member's header fields.
struct ArjMemberFields
{
    uint8_t bMethod;
    uint32_t dwTime; // seconds since 1970
    uint32_t dwCompressedSize;
    uint32_t dwOriginalSize;
    uint32_t dwCrc;
    uint16_t wFileMode;
    std::string name;
};

// A whole header block (id, size, basic header, its CRC, the ending extended-header size) for a member.
std::vector<uint8_t> BuildMemberHeader(const ArjMemberFields& fields);
// The main header block, naming the archive.
std::vector<uint8_t> BuildMainHeader(const std::string& archiveName, uint32_t dwTime);
// The end-of-archive header.
std::vector<uint8_t> BuildEndHeader();

// The files that the arguments name, in the order they are stored: a folder gives every regular file below
// it (sorted by stored name), a file is stored under its own name. Files that are the archive itself are
// left out. False with *pError on an argument that cannot be read, two members of one stored name, a name
// that does not fit a header, or more members than the reader counts. Warnings (links and other entries
// that are not files, left out) go to *pWarnings.
bool CollectArchiveInputs(const std::vector<std::string>& arguments, const char* pszArchive,
                          std::vector<ArjInputFile>* pFiles, std::vector<std::string>* pWarnings,
                          std::string* pError);

struct ArjWriteTotals
{
    uint64_t qwOriginal = 0;
    uint64_t qwArchive = 0;
    size_t nMembers = 0;
};

// Writes the archive: into a new file beside it, renamed over it once complete. False with *pError on any
// failure; the archive is then left as it was.
bool WriteArjArchive(const char* pszArchive, const std::vector<ArjInputFile>& files,
                     const ArjWriterOptions& options, ArjWriteTotals* pTotals, std::string* pError);
