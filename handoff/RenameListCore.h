// The rename and delete list mvlist.ini: which sections apply, how an entry splits, and the walk over a
// section. Portable, so the rules are tested on the host; the Windows layer supplies the system calls.
#pragma once

#include <cstdint>

// What the list needs from the system.
class RenameListHost
{
public:
    // The whole section: its lines as zero-terminated strings, the last followed by an empty one, in
    // a malloc'ed buffer the caller frees. An absent file or section gives an empty list. nullptr when
    // the section cannot be read whole.
    virtual char* ReadSection(const char* pszSection, const char* pszListPath) = 0;
    // 0 on success, as the standard library's rename (fails when pszTo exists).
    virtual int RenameFile(const char* pszFrom, const char* pszTo) = 0;
    // 0 on success; otherwise *pdwError receives the system's error code.
    virtual int RemoveFile(const char* pszPath, uint32_t* pdwError) = 0;
    virtual void Debug(const char* pszText) = 0;

protected:
    ~RenameListHost() = default;
};

// Exactly the value 1 selects the 64-bit sections.
const char* RenameSectionFor(unsigned char bIs64BitOS);
const char* DeleteSectionFor(unsigned char bIs64BitOS);

// Splits pszEntry in place at "=" the way strtok does (runs of "=" delimit once, empty pieces are
// dropped). True when there are a first and a second piece; further pieces are ignored.
bool SplitListEntry(char* pszEntry, char** ppszFirst, char** ppszSecond);

// One RENAME entry (split in place): renames old to new inside pszArchiveFolder. 1 when renamed. An entry
// whose old or new name is rooted, holds a colon (a drive or a stream) or climbs out with ".." is skipped
// with a debug text naming it; so is such a name in the delete section.
int RenameFileToOriginal(RenameListHost& host, const char* pszArchiveFolder, char* pszEntry);

// Applies the list in pszArchiveFolder (ending with a backslash): every rename of the system's section
// in list order, then every deletion. Always 1; failures are reported and skipped.
int ApplyRenameList(RenameListHost& host, const char* pszArchiveFolder, unsigned char bIs64BitOS);
