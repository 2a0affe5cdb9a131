#include "env/LibraryLoading.h"

#include "env/BoundedText.h"

#include <cwchar>

void NarrowLibrarySearch()
{
    // Both are optional services of the running system: a system without them keeps its own search.
    using SetDllDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (auto pfnSetDllDirectory = LoadedModuleProc<SetDllDirectoryWFn>(L"kernel32.dll", "SetDllDirectoryW"))
        pfnSetDllDirectory(L"");
    if (auto pfnSetDefault =
            LoadedModuleProc<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories"))
        pfnSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC LoadedModuleProcAddress(const wchar_t* pszModule, const char* pszName)
{
    // GetModuleHandle only finds a module already in the process; it never loads one.
    HMODULE hModule = GetModuleHandleW(pszModule);
    return hModule != nullptr ? GetProcAddress(hModule, pszName) : nullptr;
}

bool SystemLibraryPath(const wchar_t* pszName, wchar_t* pszPath)
{
    // A bare file name: nothing that could lead out of the system folder.
    if (pszName == nullptr || pszName[0] == 0 || wcspbrk(pszName, L"\\/:") != nullptr ||
        wcscmp(pszName, L".") == 0 || wcscmp(pszName, L"..") == 0)
        return false;
    UINT cch = GetSystemDirectoryW(pszPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return false;
    if (pszPath[cch - 1] != L'\\' && StringCchCatW(pszPath, MAX_PATH, L"\\") != S_OK)
        return false;
    return StringCchCatW(pszPath, MAX_PATH, pszName) == S_OK;
}

HMODULE LoadSystemLibrary(const wchar_t* pszName)
{
    wchar_t szPath[MAX_PATH];
    if (!SystemLibraryPath(pszName, szPath))
        return nullptr;
    HMODULE hModule = LoadLibraryExW(szPath, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A system without the search flags (Windows 7 before KB2533623) refuses them as a bad parameter. The
    // file is still taken by its full path; its imports are then looked for in its own folder first.
    if (hModule == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        hModule = LoadLibraryExW(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return hModule;
}
