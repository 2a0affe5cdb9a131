// What znarj and znstamp share: file identity, escaped names, the null device and scratch files, and the
// test of a whole archive.
#pragma once

#include "arj/ArjReader.h"

#include <cstdint>
#include <string>

// True when both paths name one existing file (the same volume and file number, so hard links and other
// spellings of a path count too). False when either does not exist.
bool IsSameFile(const char* pszA, const char* pszB);

// A stored name for printing: printable ASCII stays, a backslash becomes "\\", any other byte "\xNN".
std::string EscapeName(const char* pszName);

// The platform's null device, as an output path for the reader.
const char* NullDevicePath();

// Creates an empty file of a new name in the temp folder; false when none could be made.
bool CreateScratchFile(std::string* pPath);
// Creates an empty file of a new name in the given folder (which ends with a separator, or is empty for the
// current folder); false when none could be made.
bool CreateScratchFileIn(const std::string& folder, std::string* pPath);

// Renames a file, replacing a file of the new name.
bool MoveReplacing(const char* pszFrom, const char* pszTo);

// A tool's exit code once its output is written: nResult, or 1 when standard output could not be written
// (a full disk, a closed pipe), which is then told on standard error under the tool's name.
int FinishStandardOutput(const char* pszTool, int nResult);

// The reader's counting walk, with the members it saw counted in 32 bits: the reader's count is 16 bits wide,
// so an archive of more than 32767 members reads as a wrong (even negative) count.
struct MemberWalk
{
    int16_t nCount;  // the reader's count (negative or 103: no usable archive)
    int nWalkEnd;    // as ListArchiveMembers gives it
    int32_t nWalked; // member headers the walk accepted
};

MemberWalk WalkArchiveMembers(const char* pszArchive, ArjMemberVisitor pfnVisit = nullptr,
                              void* pContext = nullptr);

// True when the walk saw more members than the reader's count holds: the count is wrong, and the bootstrapper
// could not unpack the archive whole.
bool CountOverflows(const MemberWalk& walk);

// "N members: more than the reader's count can hold (it gives C)".
std::string DescribeCountOverflow(const MemberWalk& walk);

// The outcome of testing a whole archive: counted, every member extracted to the null device with its CRC
// compared, and the walk ended at the end-of-archive header.
struct ArchiveTest
{
    int16_t nCount;     // the reader's count (negative or 103: no usable archive)
    int32_t nWalked;    // members the counting walk saw (more than nCount when the count overflowed)
    bool bOpened;       // false: the archive cannot be opened
    int nWalkEnd;       // 0 when the walk ended at the end-of-archive header, else the code that ended it
    int nFailedMembers; // members whose extraction did not give 0
    int nFirstFailure;  // the first of them (0: none) ...
    int nFirstCode;     // ... and its result
};

// Called for each member tested: its number, result and stored name.
using MemberTestVisitor = void (*)(void* pContext, int32_t nNumber, int nResult, const char* pszName);

// Tests the archive; true when it tests good (opened, a count of 0 or more that matches the members walked,
// every member 0, and the walk ended at the end-of-archive header). No member is tested when the count is
// wrong.
bool TestArchive(const char* pszArchive, ArchiveTest* pTest, MemberTestVisitor pfnVisit = nullptr,
                 void* pContext = nullptr);

// One line saying why an archive failed its test (empty when it tests good).
std::string DescribeArchiveTest(const ArchiveTest& test);
