// The extraction driver's inner routines: the error routine, the member tests, the stored copy and the
// output writer. The entry points are declared in ArjReader.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Every failure in the reader passes through here: closes the archive (except for kArjCannotOpen, an open
// failure) and gives the value the entry point hands on, the code itself, or its negation while counting.
int ReportArchiveError(int nCode);

// 0, or kArjNewerVersion, kArjEncrypted, kArjUnsupportedMethod, kArjUnsupportedType (in that order of tests)
// for a member the reader cannot extract.
int CheckMemberSupported();
void SkipMemberData();
// 0, kArjUnexpectedEnd, kArjWriteFailed or kArjOutOfMemory.
int CopyStoredMember();
// Runs the bytes through the CRC and writes them to the output file: 0 or kArjWriteFailed.
int WriteMemberOutput(const uint8_t* pbBytes, size_t nLength);
// Extracts the member whose header was just accepted: a result code.
int ExtractCurrentMember();

// File positions of the archive, 64-bit wide on every platform.
int64_t TellArchive();
bool SeekArchive(int64_t nOffset, int nWhence);
// Moves the archive nBytes on from where it is (a short distance by reading past it).
bool SkipArchiveBytes(int64_t nBytes);
// Seeks an archive just opened, before any read or seek of its stream: the stream's first read then starts
// at the offset.
bool PositionUntouchedArchive(int64_t nOffset);
