// Stamping without holding the payload: sizes are known before anything is read, the archive is copied
// through a bounded buffer.
#pragma once

#include <cstdint>
#include <cstdio>

// The length of a file, without reading it; false when it cannot be had.
bool FileLength(const char* pszPath, uint64_t* pqwLength);

// Copies exactly qwLength bytes of pIn, from its current position, to pOut; false when fewer arrive or a write
// fails.
bool CopyStream(FILE* pIn, uint64_t qwLength, FILE* pOut);
