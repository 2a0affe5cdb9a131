// The configuration record handed to the logging library's SetConfig. The shipped bootstrapper is a
// 32-bit program, and there the record has the library's 40-byte layout; other builds keep the same
// field order with their own pointer width.
#pragma once

#include <cstddef>
#include <cstdint>

struct LogConfig
{
    const char* pszProductName;
    const char* pszLogFilePath;
    uint8_t bTraceLevelGiven;
    int32_t nTraceLevel;       // meaningful only when bTraceLevelGiven is 1
    uint8_t bTraceLevelGiven2; // always equal to bTraceLevelGiven
    uint32_t dwMaxBackupSize;
    uint32_t dwLogFileSize;
    uint32_t dwReserved;
    const char* pszDateFormat;
    const char* pszModuleLevels;
};

#if defined(__i386__)
static_assert(sizeof(LogConfig) == 40, "the library reads a 40-byte record");
static_assert(offsetof(LogConfig, pszProductName) == 0, "");
static_assert(offsetof(LogConfig, pszLogFilePath) == 4, "");
static_assert(offsetof(LogConfig, bTraceLevelGiven) == 8, "");
static_assert(offsetof(LogConfig, nTraceLevel) == 12, "");
static_assert(offsetof(LogConfig, bTraceLevelGiven2) == 16, "");
static_assert(offsetof(LogConfig, dwMaxBackupSize) == 20, "");
static_assert(offsetof(LogConfig, dwLogFileSize) == 24, "");
static_assert(offsetof(LogConfig, dwReserved) == 28, "");
static_assert(offsetof(LogConfig, pszDateFormat) == 32, "");
static_assert(offsetof(LogConfig, pszModuleLevels) == 36, "");
#endif
