// Archive structure: finding the archive in a file, reading and testing its header blocks.
#pragma once

#include <cstdint>

// The next byte of the archive, or -1 at the end of the file (the callers turn that into kArjUnexpectedEnd).
int ReadArchiveByte();
bool ReadArchiveWord(uint16_t* pwValue);
bool ReadArchiveDword(uint32_t* pdwValue);

// Offset of the first acceptable header block within the search window, or -1; leaves the file there. File
// positions are 64-bit, so the search works in a file of any size.
int64_t FindArchiveStart();

// 1 when a header block was read and accepted (the file is then at the member's first data byte), 0 for the
// end-of-archive header, otherwise the value ReportArchiveError gives for kArjDamagedHeader,
// kArjUnexpectedEnd, kArjHeaderCrcMismatch or kArjNotAnArchive.
int ReadArchiveHeader(bool bMainHeader);
