// Starting the real installer setp.exe from the working folder and waiting for it.
#pragma once

#include <windows.h>

// Starts pszExtractFolder + "setp.exe" with the command line the install mode and the hand-off values
// give, waits for it without a time limit and puts its exit code, the full 32 bits, into *pdwExitCode. TRUE
// only when the installer was started, waited for and its exit code read; otherwise *pdwExitCode is left as
// it was. The folders are carried as wide text, so any
// folder name works: pszExtractFolder is in the ANSI code page, the hand-off values are UTF-8. hDialog, when
// given, is hidden once the installer's folders are known and again once it has started; a start that
// fails before that leaves it as it is.
BOOL CallTheInstaller(const char* pszExtractFolder, int nSilentMode, const char* pszZNPath,
                      const char* pszParam, DWORD* pdwExitCode, HWND hDialog = nullptr);
