// The VC runtime prerequisite: installs the redistributable packages the registry says are missing or old.
#pragma once

#include <windows.h>

// pszExtractFolder holds the packages and ends with a backslash. TRUE when nothing had to run or every
// package that had to was started and waited for. The log records name pszSourceFile, the caller's own
// source file.
BOOL InstallRedisPakg(const char* pszExtractFolder, const char* pszSourceFile);
// TRUE when the runtimes are there; otherwise *pdwFlag is 1 when only the 32-bit one on 64-bit Windows
// is missing or old.
BOOL CheckIfInstalled(DWORD* pdwFlag);
// The same test as a system of the given kind would make it.
BOOL CheckIfInstalledAs(bool bIs64BitOS, DWORD* pdwFlag);
// Starts pszProgram with pszCommandLine hidden and waits for it to end. FALSE with the last error set
// when it cannot be started or waited for.
BOOL PsExecCommand(const char* pszProgram, const char* pszCommandLine);
