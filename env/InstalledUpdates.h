// Whether Windows updates are installed, asked of WMI (Win32_QuickFixEngineering).
#pragma once

#include <windows.h>

// True when every one of the nCount ids in ppszIds (such as "KB2919355") is installed. dwOSCode only
// appears in the diagnostics.
bool IsKBApplied(DWORD dwOSCode, const char* const* ppszIds, int nCount);
