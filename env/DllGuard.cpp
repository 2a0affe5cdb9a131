#include "env/DllGuard.h"

#include "app/ExitCodes.h"
#include "env/BoundedText.h"
#include "env/DllGuardPaths.h"
#include "env/LayoutDirection.h"
#include "env/Unattended.h"
#include "ui/resources/resource.h"

#include <io.h>
#include <wchar.h>

namespace
{
constexpr wchar_t kBuiltInWarning[] =
    L"Kindly remove %s from location\r\n%s.\r\nIt is unsecure to continue with installation until it is done.";
constexpr wchar_t kBuiltInCaption[] = L"Security Warning";
constexpr DWORD kPathChars = kGuardPathChars;

using SetDllDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetCurrentDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);
using GetSystemWow64DirectoryWFn = UINT(WINAPI*)(LPWSTR, UINT);

template <typename Fn> Fn LookUp(HMODULE hModule, const char* pszName)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName)));
}

// A system folder's path as GetSystemDirectoryW gives it (260 characters), made to end with a backslash.
bool EndWithBackslash(wchar_t* pszFolder, UINT cchGot)
{
    if (cchGot == 0 || cchGot >= MAX_PATH)
        return false;
    if (pszFolder[cchGot - 1] == L'\\')
        return true;
    return StringCchCatW(pszFolder, MAX_PATH, L"\\") == S_OK;
}

bool GetSystemFolder(wchar_t* pszFolder)
{
    return EndWithBackslash(pszFolder, GetSystemDirectoryW(pszFolder, MAX_PATH));
}

// A string resource into a 260-character buffer, or the built-in copy.
bool LoadGuardText(UINT nId, const wchar_t* pszBuiltIn, wchar_t* pszOut)
{
    int cch = LoadStringW(GetModuleHandleW(nullptr), nId, pszOut, MAX_PATH);
    if (cch > 0 && cch < int(MAX_PATH))
        return true;
    return StringCchCopyW(pszOut, MAX_PATH, pszBuiltIn) == S_OK;
}

[[noreturn]] void StopRun(const wchar_t* pszName, const wchar_t* pszShownPath)
{
    wchar_t szTemplate[MAX_PATH] = {}, szCaption[MAX_PATH] = {}, szText[kPathChars] = {};
    if (!LoadGuardText(IDS_DLL_GUARD_WARNING, kBuiltInWarning, szTemplate) ||
        StringCchPrintfW(szText, kPathChars, szTemplate, pszName, pszShownPath) != S_OK)
        ExitProcess(kExitPlantedDll);
    if (!LoadGuardText(IDS_DLL_GUARD_CAPTION, kBuiltInCaption, szCaption))
        ExitProcess(kExitPlantedDll);
    ShowGuardWarning(szText, szCaption);
    ExitProcess(kExitPlantedDll);
}
} // namespace

void GuardAgainstDllPlanting()
{
    HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
    if (hKernel == nullptr)
        return;
    // The current directory leaves the DLL search, and the default search is the system folder only.
    if (auto pfnSetDllDirectory = LookUp<SetDllDirectoryWFn>(hKernel, "SetDllDirectoryW"))
        pfnSetDllDirectory(L"");
    if (auto pfnSetDefault = LookUp<SetDefaultDllDirectoriesFn>(hKernel, "SetDefaultDllDirectories"))
        pfnSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);

    wchar_t szExePath[kPathChars] = {};
    DWORD cchExe = GetModuleFileNameW(nullptr, szExePath, kPathChars);
    if (cchExe == 0 || (cchExe == kPathChars && GetLastError() == ERROR_INSUFFICIENT_BUFFER))
        return;
    wchar_t szFolder[kPathChars] = {};
    StringCchCopyW(szFolder, kPathChars, szExePath);
    if (wchar_t* pszLastSlash = wcsrchr(szFolder, L'\\'))
        pszLastSlash[1] = 0;
    if (auto pfnSetCurrentDirectory = LookUp<SetCurrentDirectoryWFn>(hKernel, "SetCurrentDirectoryW"))
        pfnSetCurrentDirectory(szFolder);

    // Run from a system folder: the names there are the real libraries.
    wchar_t szSystem[MAX_PATH] = {};
    if (GetSystemFolder(szSystem))
    {
        if (_wcsicmp(szFolder, szSystem) == 0)
            return;
        auto pfnWow64Folder = LookUp<GetSystemWow64DirectoryWFn>(hKernel, "GetSystemWow64DirectoryW");
        wchar_t szSystem32Bit[MAX_PATH] = {};
        if (pfnWow64Folder != nullptr && EndWithBackslash(szSystem32Bit, pfnWow64Folder(szSystem32Bit, MAX_PATH)) &&
            _wcsicmp(szFolder, szSystem32Bit) == 0)
            return;
    }

    const DWORD dwProcessId = GetCurrentProcessId();
    // A network path, or one that already has the long-path prefix, gets no further prefix.
    const bool bPrefixed = szExePath[0] == L'\\' && szExePath[1] == L'\\';
    for (size_t i = 0; i < kGuardedDllCount; ++i)
    {
        const wchar_t* pszName = kGuardedDlls[i];
        GuardPaths paths;
        if (!BuildGuardPaths(szFolder, bPrefixed, unsigned(dwProcessId), pszName, &paths))
            return;
        if (_waccess(paths.szSource, 0) != 0)
            continue;
        if (!MoveFileExW(paths.szSource, paths.szTarget, MOVEFILE_REPLACE_EXISTING))
            StopRun(pszName, paths.szShown);
    }
}

int ShowGuardWarning(const wchar_t* pszText, const wchar_t* pszCaption)
{
    if (pszText == nullptr || pszCaption == nullptr)
        return 0;
    wchar_t szSystem[MAX_PATH] = {};
    if (!GetSystemFolder(szSystem))
        return 0;
    // The box loads these; take the system folder's copies first so no look-alike can come in with it.
    const wchar_t* const apszPreload[] = {L"cryptbase.dll", L"dwmapi.dll", L"uxtheme.dll"};
    wchar_t aszPaths[3][MAX_PATH];
    for (int i = 0; i < 3; ++i)
        if (StringCchPrintfW(aszPaths[i], MAX_PATH, L"%s%s", szSystem, apszPreload[i]) != S_OK)
            return 0;
    HMODULE ahLoaded[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        if (_waccess(aszPaths[i], 0) != 0)
            continue;
        ahLoaded[i] = LoadLibraryExW(aszPaths[i], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (ahLoaded[i] == nullptr)
        {
            for (int j = 0; j < i; ++j)
                if (ahLoaded[j] != nullptr)
                    FreeLibrary(ahLoaded[j]);
            return 0;
        }
    }
    UINT uType = MB_ICONWARNING;
    if (IsRightToLeftLayout())
        uType |= MB_RTLREADING | MB_RIGHT;
    int nResult = ShowRunBoxW(pszText, pszCaption, uType);
    for (HMODULE hLoaded : ahLoaded)
        if (hLoaded != nullptr)
            FreeLibrary(hLoaded);
    return nResult;
}
