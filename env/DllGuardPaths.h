// The portable half of the DLL planting guard: the guarded names and the three paths built for each.
#pragma once

#include <cstddef>

// The system library names looked for beside the executable, in scan order.
extern const wchar_t* const kGuardedDlls[];
extern const size_t kGuardedDllCount;

constexpr size_t kGuardPathChars = 1024;

struct GuardPaths
{
    wchar_t szSource[kGuardPathChars]; // the planted file
    wchar_t szTarget[kGuardPathChars]; // what it is renamed to: the process id and an underscore before the name
    wchar_t szShown[kGuardPathChars];  // the planted file as the warning names it
};

// Builds the paths for pszName in pszFolder (ending with a backslash). A folder of an executable path that
// starts with two backslashes (a network path, or one with the long-path prefix) gets no "\\?\" prefix.
// False when any path does not fit.
bool BuildGuardPaths(const wchar_t* pszFolder, bool bExePathHasTwoBackslashes, unsigned uProcessId,
                     const wchar_t* pszName, GuardPaths* pPaths);
