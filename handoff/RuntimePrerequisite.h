// The VC runtime prerequisite: installs the redistributable packages the registry says are missing or old.
#pragma once

#include <windows.h>

// pszExtractFolder holds the packages and ends with a backslash. TRUE when nothing had to run or every
// package that had to was started and waited for.
BOOL InstallRedisPakg(const char* pszExtractFolder);
