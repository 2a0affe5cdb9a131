// The ARJ reader's entry points. Each thread has a reader of its own: one call at a time on each thread.
#pragma once

#include <cstdint>

// Result codes of the entry points.
enum ArjResult : int16_t
{
    kArjSuccess = 0,             // member extracted, its CRC-32 matches
    kArjMemberNotReached = 1,    // the walk ended before the wanted member
    kArjNoMembers = 100,         // the block at the archive start is an end-of-archive header
    kArjDamagedHeader = 101,     // damaged header, or a member whose name part cannot be used safely
    kArjBadCodeTable = 102,      // damaged compressed data
    kArjCannotOpen = 103,        // the archive or the output file cannot be opened
    kArjUnexpectedEnd = 104,     // the archive file ends too early
    kArjWriteFailed = 105,       // writing the output file failed
    kArjDataCrcMismatch = 106,   // the extracted data does not match the member's CRC-32
    kArjEncrypted = 108,         // the member is encrypted
    kArjHeaderCrcMismatch = 109, // a basic header's stored CRC does not match
    kArjOutOfMemory = 110,       // no memory for the decoder window or a buffer
    kArjNotAnArchive = 111,      // no archive found, or the main header's id is wrong
    kArjUnsupportedMethod = 112, // method above 4, or 4 from archiver version 1
    kArjUnsupportedType = 113,   // file type other than binary or text, for example a folder entry
    kArjNewerVersion = 114,      // the member needs a newer extractor
};

// Number of member headers up to the first one that is not an acceptable member header. kArjCannotOpen when
// the archive cannot be opened; when no archive is found or its main header fails, the code negated (-111,
// -100, -101, -104, -109), so that bit 15 is set.
int16_t CountArchiveMembers(const char* archivePath);

// Extracts member memberNumber (1 for the first) to outputPath, or, when that is empty, under its name part
// in the current folder. 0 on success, otherwise a code of ArjResult. nameOut (at least 256 bytes) receives
// the name part of the last member that reached extraction, in every case.
int16_t ExtractArchiveMember(const char* archivePath, int32_t memberNumber, const char* outputPath, char* nameOut);

// Walks the member headers like CountArchiveMembers, with the same result, and hands each accepted header
// to pfnVisit: its number, compression method, original size and name as stored. When the walk ran,
// *pnWalkEnd (if given) tells how it ended: 0 at the end-of-archive header, otherwise the code of the header
// that failed (kArjDamagedHeader, kArjUnexpectedEnd or kArjHeaderCrcMismatch); after a failure before the
// walk it is that failure's code. *pnWalked (if given) receives the number of member headers the walk
// accepted, in 32 bits: the result, a 16-bit count, wraps for an archive of more than 32767 members.
using ArjMemberVisitor = void (*)(void* pContext, int32_t nNumber, int nMethod, uint32_t dwOriginalSize,
                                  const char* pszName);
int16_t ListArchiveMembers(const char* archivePath, ArjMemberVisitor pfnVisit, void* pContext,
                           int* pnWalkEnd = nullptr, int32_t* pnWalked = nullptr);

// Keeps the archive of this thread's extraction calls open from the first of them until ReleaseHeldArchive, so
// that a walk over the members opens it once, not once per member. Only extraction calls of the same path use
// the held stream; their results are those of calls that open the archive themselves.
void HoldArchiveOpen();
void ReleaseHeldArchive();

// A short English description of a result code, for tools and logs.
const char* DescribeArchiveResult(int nCode);
