// The logging rules that need no system call: the configuration section's meaning, the enable lists,
// the log file path, levels, record texts. Portable, so they are tested on the host.
#pragma once

#include "log/LogConfig.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr size_t kLogNameChars = 260;
constexpr size_t kLogLongChars = 1024;

// The logger's own texts; the record points into them, so they live as long as the logger.
struct LogTexts
{
    char szProcessName[kLogNameChars];
    char szProductName[kLogNameChars];
    char szDateFormat[kLogNameChars];
    char szModuleLevels[kLogLongChars];
    char szLogFilePath[kLogLongChars];
};

// The section "AV_LOG_CONFIG_SECTION" of tracecfg.ini.
class LogProfile
{
public:
    virtual int GetInt(const char* pszKey, int nDefault) = 0;
    // Cut to cchOut - 1 characters, as the profile reader does.
    virtual void GetString(const char* pszKey, const char* pszDefault, char* pszOut, uint32_t cchOut) = 0;

protected:
    ~LogProfile() = default;
};

// Fills *pConfig (texts in *pTexts) and sets *pbEnabled for the process named in pTexts->szProcessName:
// enabled = ("logenable" is 1) XOR (the process is named in the list that applies).
void ReadLogSection(LogProfile& profile, LogConfig* pConfig, uint8_t* pbEnabled, LogTexts* pTexts);

// True when an item of the list (separated by ";", ",", "|" or blanks) names the process, in any letter
// case. The list is split in place.
bool ProcessNameInList(char* pszList, const char* pszProcessName);

// "logfilesize": an unsigned decimal number; empty or not a number gives 10.
uint32_t ParseLogFileSize(const char* pszText);

// The file-name part after the last backslash of pszPath into pszOut. False when there is none or it
// does not fit.
bool ProcessNameFromPath(const char* pszPath, char* pszOut, size_t cchOut);

// The log name (the process name with its last extension replaced by ".log") in the product's LOGS
// folder. Without a product folder (pszProductFolder null) there is no log file. Null on success, else
// the failure's debug text.
const char* MakeLogFilePath(const char* pszProcessName, const char* pszProductFolder, char* pszOut,
                            size_t cchOut);

// Callers' level 1 (failure) and 2 (progress) in the library's numbers; anything else is 3.
int MapLogLevel(int nLevel);

// The part of a source path after its last backslash (or slash), or " " when there is none. False when
// cut.
bool SourceFileName(const char* pszPath, char* pszOut, size_t cchOut);

// The record's message: the whole formatted text, or "INSUFFICIENT BUFFER." when it does not fit.
void FormatLogMessage(char* pszOut, size_t cchOut, const char* pszFormat, va_list args);
