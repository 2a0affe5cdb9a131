#include "env/DllGuard.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"
#include "env/DllGuardPaths.h"
#include "env/DllGuardTexts.h"
#include "env/LayoutDirection.h"
#include "env/LibraryLoading.h"
#include "env/OwnedHandle.h"
#include "env/Unattended.h"

#include <io.h>
#include <wchar.h>
#include <winternl.h>

#include <cstring>

namespace
{
constexpr wchar_t kBuiltInWarning[] =
    L"Kindly remove %s from location\r\n%s.\r\nIt is unsecure to continue with installation until it is done.";
constexpr wchar_t kBuiltInCaption[] = L"Security Warning";
constexpr DWORD kPathChars = kGuardPathChars;

using SetCurrentDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);
using GetSystemWow64DirectoryWFn = UINT(WINAPI*)(LPWSTR, UINT);

typedef NTSTATUS(NTAPI* NtOpenFileFn)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG,
                                      ULONG);
typedef NTSTATUS(NTAPI* NtSetInformationFileFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

constexpr ULONG kFileRenameInformation = 10;
constexpr NTSTATUS kStatusObjectNameNotFound = NTSTATUS(0xC0000034);

// FILE_RENAME_INFORMATION with room for a name: the process id, an underscore and the longest guarded name.
struct RenameInformation
{
    BOOLEAN bReplaceIfExists;
    HANDLE hRootDirectory;
    ULONG cbFileName;
    WCHAR wszFileName[64];
};

enum class FolderEntry
{
    Missing,
    Opened,
    Unopenable, // there, but it cannot be taken for renaming (locked, or access refused)
};

// Opens pszName inside the held folder for renaming; a link is opened as itself, never followed.
FolderEntry OpenInFolder(NtOpenFileFn pOpen, HANDLE hFolder, const wchar_t* pszName, HANDLE* phFile)
{
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(pszName);
    name.Length = USHORT(wcslen(pszName) * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, hFolder, nullptr);
    IO_STATUS_BLOCK ioStatus = {};
    NTSTATUS status = pOpen(phFile, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &ioStatus,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT);
    if (status >= 0)
        return FolderEntry::Opened;
    return status == kStatusObjectNameNotFound ? FolderEntry::Missing : FolderEntry::Unopenable;
}

// Renames the open file to pszTarget inside the held folder, replacing an older file of that name.
bool RenameInFolder(NtSetInformationFileFn pSetInformation, HANDLE hFile, HANDLE hFolder,
                    const wchar_t* pszTarget)
{
    RenameInformation info = {};
    size_t cchTarget = wcslen(pszTarget);
    if (cchTarget >= ARRAYSIZE(info.wszFileName))
        return false;
    info.bReplaceIfExists = TRUE;
    info.hRootDirectory = hFolder;
    info.cbFileName = ULONG(cchTarget * sizeof(wchar_t));
    memcpy(info.wszFileName, pszTarget, info.cbFileName);
    IO_STATUS_BLOCK ioStatus = {};
    return pSetInformation(hFile, &ioStatus, &info, ULONG(sizeof(info)), kFileRenameInformation) >= 0;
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

// The warning that a planted file stays; without a text or a caption the run ends unwarned.
void WarnOfPlantedDll(const wchar_t* pszName, const wchar_t* pszShownPath)
{
    wchar_t szTemplate[MAX_PATH] = {}, szCaption[MAX_PATH] = {}, szText[kPathChars] = {};
    if (!LoadGuardText(IDS_DLL_GUARD_WARNING, kBuiltInWarning, szTemplate) ||
        StringCchPrintfW(szText, kPathChars, szTemplate, pszName, pszShownPath) != S_OK)
        return;
    if (!LoadGuardText(IDS_DLL_GUARD_CAPTION, kBuiltInCaption, szCaption))
        return;
    ShowGuardWarning(szText, szCaption);
}
} // namespace

HANDLE OpenImageFolder(HANDLE hImage, wchar_t* pszFolder)
{
    if (hImage == nullptr || hImage == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    wchar_t szImage[kPathChars] = {};
    DWORD cch = GetFinalPathNameByHandleW(hImage, szImage, kPathChars, FILE_NAME_NORMALIZED);
    if (cch == 0 || cch >= kPathChars)
        return INVALID_HANDLE_VALUE;
    wchar_t szFolderFinal[kPathChars] = {};
    StringCchCopyW(szFolderFinal, kPathChars, szImage);
    wchar_t* pszLastSlash = wcsrchr(szFolderFinal, L'\\');
    if (pszLastSlash == nullptr || pszLastSlash[1] == 0)
        return INVALID_HANDLE_VALUE;
    pszLastSlash[1] = 0;
    // Held without delete sharing: the folder cannot be renamed or removed while the scan runs.
    OwnedHandle folder(CreateFileW(szFolderFinal, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.IsValid())
        return INVALID_HANDLE_VALUE;
    // The folder opened must be the one the image lies in, as the file system resolves both now.
    wchar_t szOpened[kPathChars] = {};
    cch = GetFinalPathNameByHandleW(folder.Get(), szOpened, kPathChars, FILE_NAME_NORMALIZED);
    bool bSame = cch > 0 && cch < kPathChars &&
                 (szOpened[cch - 1] == L'\\' || StringCchCatW(szOpened, kPathChars, L"\\") == S_OK) &&
                 _wcsicmp(szOpened, szFolderFinal) == 0 &&
                 PlainPathFromFinal(szOpened, pszFolder, kPathChars);
    if (!bSame)
        return INVALID_HANDLE_VALUE;
    return folder.Release();
}

GuardScanResult ScanFolderForPlantedDlls(HANDLE hFolder, const wchar_t* pszFolder, bool bPrefixed,
                                         unsigned uProcessId, size_t* piRefused)
{
    auto pOpen = LoadedModuleProc<NtOpenFileFn>(L"ntdll.dll", "NtOpenFile");
    auto pSetInformation = LoadedModuleProc<NtSetInformationFileFn>(L"ntdll.dll", "NtSetInformationFile");
    if (pOpen == nullptr || pSetInformation == nullptr)
        return GuardScanResult::Unguarded;
    for (size_t i = 0; i < kGuardedDllCount; ++i)
    {
        const wchar_t* pszName = kGuardedDlls[i];
        GuardPaths paths;
        if (!BuildGuardPaths(pszFolder, bPrefixed, uProcessId, pszName, &paths))
            return GuardScanResult::Unguarded;
        *piRefused = i;
        // Looked up in the held folder, by name only: nothing on the way there can be swapped.
        OwnedHandle file;
        switch (OpenInFolder(pOpen, hFolder, pszName, file.Receive()))
        {
        case FolderEntry::Missing:
            continue;
        case FolderEntry::Unopenable:
            return GuardScanResult::Refused;
        case FolderEntry::Opened:
            break;
        }
        const wchar_t* pszTarget = wcsrchr(paths.szTarget, L'\\') + 1;
        bool bRenamed = RenameInFolder(pSetInformation, file.Get(), hFolder, pszTarget);
        file.Reset();
        if (!bRenamed)
            return GuardScanResult::Refused;
    }
    return GuardScanResult::Clean;
}

bool GuardAgainstDllPlanting(HANDLE hImage)
{
    if (GetModuleHandleW(L"kernel32.dll") == nullptr)
        return true;
    NarrowLibrarySearch();

    // The folder the pinned image really lies in, held: not the path the process was started by, which a
    // junction on the way may point elsewhere by now.
    wchar_t szFolder[kPathChars] = {};
    OwnedHandle folder(OpenImageFolder(hImage, szFolder));
    if (!folder.IsValid())
        return true;
    if (auto pfnSetCurrentDirectory =
            LoadedModuleProc<SetCurrentDirectoryWFn>(L"kernel32.dll", "SetCurrentDirectoryW"))
        pfnSetCurrentDirectory(szFolder);

    // Run from a system folder: the names there are the real libraries.
    wchar_t szSystem[MAX_PATH] = {};
    if (GetSystemFolder(szSystem))
    {
        auto pfnWow64Folder =
            LoadedModuleProc<GetSystemWow64DirectoryWFn>(L"kernel32.dll", "GetSystemWow64DirectoryW");
        wchar_t szSystem32Bit[MAX_PATH] = {};
        if (_wcsicmp(szFolder, szSystem) == 0 ||
            (pfnWow64Folder != nullptr &&
             EndWithBackslash(szSystem32Bit, pfnWow64Folder(szSystem32Bit, MAX_PATH)) &&
             _wcsicmp(szFolder, szSystem32Bit) == 0))
            return true;
    }

    // A network folder gets no long-path prefix in the paths it is shown by.
    const bool bPrefixed = szFolder[0] == L'\\' && szFolder[1] == L'\\';
    size_t iRefused = 0;
    GuardScanResult result = ScanFolderForPlantedDlls(folder.Get(), szFolder, bPrefixed,
                                                      unsigned(GetCurrentProcessId()), &iRefused);
    folder.Reset();
    if (result != GuardScanResult::Refused)
        return true;
    GuardPaths paths;
    BuildGuardPaths(szFolder, bPrefixed, unsigned(GetCurrentProcessId()), kGuardedDlls[iRefused], &paths);
    WarnOfPlantedDll(kGuardedDlls[iRefused], paths.szShown);
    return false;
}

int ShowGuardWarning(const wchar_t* pszText, const wchar_t* pszCaption)
{
    if (pszText == nullptr || pszCaption == nullptr)
        return 0;
    // The box loads these; take the system folder's copies first so no look-alike can come in with it.
    const wchar_t* const apszPreload[] = {L"cryptbase.dll", L"dwmapi.dll", L"uxtheme.dll"};
    wchar_t aszPaths[3][MAX_PATH];
    for (int i = 0; i < 3; ++i)
        if (!SystemLibraryPath(apszPreload[i], aszPaths[i]))
            return 0;
    HMODULE ahLoaded[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        if (_waccess(aszPaths[i], 0) != 0)
            continue;
        ahLoaded[i] = LoadSystemLibrary(apszPreload[i]);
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
