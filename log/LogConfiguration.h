// Where the logging support files lie and what tracecfg.ini says.
#pragma once

#include "log/LogConfigCore.h"

#include <windows.h>

// The file-name part of the bootstrapper's own path, into a 260-byte buffer.
BOOL GetProcessName(char* pszProcessName);
// The full path of pszFileName in the product folder, else beside the bootstrapper, into a 1024-byte
// buffer. *pbBesideExecutable (may be null) tells which of the two it was.
BOOL GetGivenFilePath(const char* pszFileName, char* pszFilePath, bool* pbBesideExecutable = nullptr);
// Finds tracecfg.ini and reads it for the process named in pTexts->szProcessName. FALSE only when the
// file is found nowhere (*pbEnabled is then 0).
BOOL ReadLogConfiguration(LogConfig* pConfig, BYTE* pbEnabled, LogTexts* pTexts);
// The same for a given configuration file.
void ReadLogConfigurationFrom(const char* pszIniPath, LogConfig* pConfig, BYTE* pbEnabled, LogTexts* pTexts);
