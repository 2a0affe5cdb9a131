// Whether Windows updates are installed, asked of WMI (Win32_QuickFixEngineering).
#pragma once

#include <windows.h>

// True when every one of the nCount ids in ppszIds (such as "KB2919355") is installed. dwOSCode only
// appears in the diagnostics. Any failure of the query counts as not installed.
bool IsKBApplied(DWORD dwOSCode, const char* const* ppszIds, int nCount);

// The routine that makes the query's COM strings (SysAllocString). Tests replace it to make the
// allocation fail; nullptr puts the real one back.
using ComStringAllocator = BSTR(WINAPI*)(const OLECHAR*);
void SetComStringAllocator(ComStringAllocator pfnAllocate);
