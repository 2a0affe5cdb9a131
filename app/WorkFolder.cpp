#include "app/WorkFolder.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"

#include <aclapi.h>
#include <winternl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>

namespace
{
constexpr int kRequiredFreeMiB = 200;
constexpr int kMaxNameDraws = 1000; // 10,000 names exist; a temp folder holding nearly all of them is broken

typedef BOOL(WINAPI* GetDiskFreeSpaceExAFn)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// The volume to ask about: the drive root for a drive-letter path; any other form (a UNC path) is asked
// about as it stands, since its first three characters name no volume.
void VolumeOfPath(const char* tempPath, char* rootOut, size_t cchRoot)
{
    bool bDriveLetter = ((tempPath[0] | 0x20) >= 'a' && (tempPath[0] | 0x20) <= 'z') && tempPath[1] == ':' &&
                        tempPath[2] == '\\';
    if (bDriveLetter)
    {
        rootOut[0] = tempPath[0];
        rootOut[1] = ':';
        rootOut[2] = '\\';
        rootOut[3] = 0;
    }
    else
    {
        StringCchCopyA(rootOut, cchRoot, tempPath);
    }
}
} // namespace

BOOL HasEnoughDiskSpace(const char* tempPath)
{
    if (tempPath == nullptr)
        return FALSE;
    char szRoot[MAX_PATH];
    VolumeOfPath(tempPath, szRoot, MAX_PATH);

    HMODULE hKernel = GetModuleHandleA("kernel32.dll");
    auto pGetDiskFreeSpaceExA = hKernel ? reinterpret_cast<GetDiskFreeSpaceExAFn>(reinterpret_cast<void*>(
                                              GetProcAddress(hKernel, "GetDiskFreeSpaceExA")))
                                        : nullptr;
    if (pGetDiskFreeSpaceExA != nullptr)
    {
        ULARGE_INTEGER available, total, totalFree;
        if (!pGetDiskFreeSpaceExA(szRoot, &available, &total, &totalFree))
            return FALSE;
        // Whole MiB available to the caller (quota applies), compared without the 32-bit wrap a huge
        // volume would otherwise cause.
        return (available.QuadPart >> 20) >= ULONGLONG(kRequiredFreeMiB);
    }
    DWORD dwSectorsPerCluster, dwBytesPerSector, dwFreeClusters, dwTotalClusters;
    if (!GetDiskFreeSpaceA(szRoot, &dwSectorsPerCluster, &dwBytesPerSector, &dwFreeClusters,
                           &dwTotalClusters))
        return FALSE;
    ULONGLONG qwFree = ULONGLONG(dwSectorsPerCluster) * dwBytesPerSector * dwFreeClusters;
    return qwFree >= ULONGLONG(kRequiredFreeMiB) << 20;
}

BOOL MakeWorkFolderNameFrom(CrtRandom& random, const char* tempPath, char* nameOut)
{
    if (tempPath == nullptr || nameOut == nullptr)
        return FALSE;
    for (int i = 0; i < kMaxNameDraws; ++i)
    {
        char szCandidate[MAX_PATH];
        DrawWorkFolderName(random, nameOut, MAX_PATH);
        if (!JoinFolderAndName(tempPath, nameOut, szCandidate, MAX_PATH))
            return FALSE; // a temp path this long cannot hold any working folder
        if (_access(szCandidate, 0) != 0)
            return TRUE;
    }
    nameOut[0] = 0;
    return FALSE;
}

BOOL MakeWorkFolderName(const char* tempPath, char* nameOut)
{
    // Seeded once from the clock; later calls continue the sequence, so a taken name is not drawn again
    // and again until the clock moves on.
    static CrtRandom s_random(uint32_t(time(nullptr)));
    return MakeWorkFolderNameFrom(s_random, tempPath, nameOut);
}

bool IsProcessElevated()
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD cb = 0;
    bool bElevated = GetTokenInformation(hToken, TokenElevation, &elevation, sizeof(elevation), &cb) &&
                     elevation.TokenIsElevated;
    CloseHandle(hToken);
    return bElevated;
}

namespace
{
// The SID of the user the process runs as, copied into a caller buffer.
bool GetProcessUserSid(BYTE* pbSid, DWORD cbSid)
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    union
    {
        TOKEN_USER user; // holds a pointer: the buffer must be aligned for it
        BYTE ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } tokenUser;
    DWORD cb = 0;
    bool bOk = GetTokenInformation(hToken, TokenUser, &tokenUser, sizeof(tokenUser), &cb) &&
               CopySid(cbSid, pbSid, tokenUser.user.User.Sid);
    CloseHandle(hToken);
    return bOk;
}

} // namespace

bool ProtectedFolderSecurity::Build()
{
    DWORD cb = sizeof(abAdmins);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, abAdmins, &cb))
        return false;
    cb = sizeof(abSystem);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, abSystem, &cb))
        return false;
    if (!GetProcessUserSid(abUser, sizeof(abUser)))
        return false;

    // Inherited by everything unpacked into the folder, so no file in it can be swapped by the user.
    const DWORD dwInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    PACL pAcl = reinterpret_cast<PACL>(abAcl);
    return InitializeAcl(pAcl, sizeof(abAcl), ACL_REVISION) &&
           AddAccessAllowedAceEx(pAcl, ACL_REVISION, dwInherit, FILE_ALL_ACCESS, abAdmins) &&
           AddAccessAllowedAceEx(pAcl, ACL_REVISION, dwInherit, FILE_ALL_ACCESS, abSystem) &&
           AddAccessAllowedAceEx(pAcl, ACL_REVISION, dwInherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                 abUser) &&
           InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE) &&
           // Owned by Administrators, so the user holds no implicit right to change the DACL either.
           SetSecurityDescriptorOwner(&sd, abAdmins, FALSE) &&
           // Protected: nothing is inherited from the temp folder, which the user controls.
           SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

namespace
{
typedef NTSTATUS(NTAPI* NtCreateFileFn)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef BOOLEAN(NTAPI* DosPathToNtPathFn)(PCWSTR, PUNICODE_STRING, PWSTR*, PVOID);
typedef VOID(NTAPI* FreeUnicodeStringFn)(PUNICODE_STRING);

constexpr NTSTATUS kStatusNameCollision = NTSTATUS(0xC0000035);
constexpr NTSTATUS kStatusInvalidOwner = NTSTATUS(0xC000005A);

// What the pin may do: read attributes and the owner. Only the delete sharing it withholds matters: it keeps
// every other open (the installer's current directory included) working, but refuses renames and deletes.
constexpr DWORD kPinAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kPinShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

FARPROC NtdllProc(const char* pszName)
{
    HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll != nullptr ? GetProcAddress(hNtdll, pszName) : nullptr;
}

// Creates the directory and opens it in one system call: the handle is to the folder this call made.
NTSTATUS CreateAndOpenFolder(const char* path, PSECURITY_DESCRIPTOR pSd, HANDLE* phFolder)
{
    auto pNtCreateFile = reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(NtdllProc("NtCreateFile")));
    auto pToNtPath = reinterpret_cast<DosPathToNtPathFn>(
        reinterpret_cast<void*>(NtdllProc("RtlDosPathNameToNtPathName_U")));
    auto pFreeString =
        reinterpret_cast<FreeUnicodeStringFn>(reinterpret_cast<void*>(NtdllProc("RtlFreeUnicodeString")));
    if (pNtCreateFile == nullptr || pToNtPath == nullptr || pFreeString == nullptr)
        return NTSTATUS(0xC0000002); // STATUS_NOT_IMPLEMENTED

    WCHAR wszPath[MAX_PATH];
    if (!AnsiToWideExact(path, wszPath, MAX_PATH))
        return NTSTATUS(0xC0000033); // STATUS_OBJECT_NAME_INVALID
    UNICODE_STRING ntPath = {};
    if (!pToNtPath(wszPath, &ntPath, nullptr, nullptr))
        return NTSTATUS(0xC0000033);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &ntPath, OBJ_CASE_INSENSITIVE, nullptr, pSd);
    IO_STATUS_BLOCK ioStatus = {};
    HANDLE hFolder = nullptr;
    NTSTATUS status = pNtCreateFile(&hFolder, kPinAccess, &attributes, &ioStatus, nullptr,
                                    FILE_ATTRIBUTE_NORMAL, kPinShare, FILE_CREATE,
                                    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                                        FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT,
                                    nullptr, 0);
    pFreeString(&ntPath);
    *phFolder = status >= 0 ? hFolder : nullptr;
    return status;
}

// The owners a folder made with this descriptor can carry: the one the descriptor names, the token's default
// owner, or the user itself (Wine reports the Unix owner of the folder as the user).
bool IsOwnerAsCreated(PSID pOwner, PSECURITY_DESCRIPTOR pSd)
{
    PSID pAsked = nullptr;
    BOOL bDefaulted = FALSE;
    if (pSd != nullptr && GetSecurityDescriptorOwner(pSd, &pAsked, &bDefaulted) && pAsked != nullptr &&
        EqualSid(pOwner, pAsked))
        return true;
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return false;
    union
    {
        TOKEN_OWNER owner;
        TOKEN_USER user;
        BYTE ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD cb = 0;
    bool bOwned = (GetTokenInformation(hToken, TokenOwner, &info, sizeof(info), &cb) &&
                   EqualSid(pOwner, info.owner.Owner)) ||
                  (GetTokenInformation(hToken, TokenUser, &info, sizeof(info), &cb) &&
                   EqualSid(pOwner, info.user.User.Sid));
    CloseHandle(hToken);
    return bOwned;
}

// The freshly made folder is what it must be: a plain directory (no reparse point) owned as created. A
// volume that keeps no owners (FAT) has nothing to compare.
bool IsFolderAsCreated(HANDLE hFolder, PSECURITY_DESCRIPTOR pSd)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(hFolder, FileAttributeTagInfo, &tag, sizeof(tag)) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pFolderSd = nullptr;
    if (GetSecurityInfo(hFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr,
                        nullptr, &pFolderSd) != ERROR_SUCCESS ||
        pOwner == nullptr)
    {
        LocalFree(pFolderSd);
        return true;
    }
    bool bOwned = IsOwnerAsCreated(pOwner, pSd);
    LocalFree(pFolderSd);
    return bOwned;
}
} // namespace

FolderCreateResult CreateWorkFolder(const char* path, bool bProtect, HANDLE* phPin)
{
    if (path == nullptr)
        return FolderCreateResult::Failed;
    ProtectedFolderSecurity security;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (bProtect)
    {
        if (!security.Build())
            return FolderCreateResult::Failed;
        pSd = &security.sd;
    }
    HANDLE hFolder = nullptr;
    NTSTATUS status = CreateAndOpenFolder(path, pSd, &hFolder);
    if (bProtect && status == kStatusInvalidOwner)
    {
        // A token that may not name Administrators as owner: its default owner, the same DACL.
        SetSecurityDescriptorOwner(&security.sd, nullptr, FALSE);
        status = CreateAndOpenFolder(path, pSd, &hFolder);
    }
    if (status == kStatusNameCollision)
        return FolderCreateResult::NameTaken;
    if (status < 0)
        return FolderCreateResult::Failed;
    if (!IsFolderAsCreated(hFolder, pSd))
    {
        // Not what was asked for: leave it alone rather than work in it.
        CloseHandle(hFolder);
        return FolderCreateResult::Failed;
    }
    if (phPin != nullptr)
        *phPin = hFolder;
    else
        CloseHandle(hFolder);
    return FolderCreateResult::Created;
}

namespace
{
// The run's working folder and its pin (process-wide: one run, one folder).
struct HeldFolder
{
    char szPath[MAX_PATH]; // ends with a backslash
    HANDLE hPin;
    char szReleased[MAX_PATH]; // the last one released: its name is no longer ours
} s_held = {{}, nullptr, {}};

bool IsHeldFolder(const char* pathWithSlash)
{
    return s_held.hPin != nullptr && _stricmp(s_held.szPath, pathWithSlash) == 0;
}

bool IsReleasedFolder(const char* pathWithSlash)
{
    return s_held.szReleased[0] != 0 && _stricmp(s_held.szReleased, pathWithSlash) == 0;
}

enum class EntryKind
{
    Gone,
    File,
    Folder,
    Link,
};

// What an entry is, from the name and, once it is open, from the object itself. Either showing a reparse
// point makes it a link: Windows reports it on the object opened without following it, Wine only on the
// name (it presents a Unix symlink as a reparse point there but opens its target).
EntryKind KindOf(DWORD dwAttributes)
{
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Gone;
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

// Opens the entry itself (never what a link there points at), sharing no delete so that it can be neither
// renamed nor replaced while held, and says what it is. INVALID_HANDLE_VALUE with Gone when it cannot be
// opened, and a closed handle (INVALID_HANDLE_VALUE) with Link for a link.
HANDLE OpenEntry(const char* path, DWORD dwAccess, EntryKind* pKind)
{
    // Without a trailing backslash: with one, the name would be resolved through a link.
    char szName[MAX_PATH];
    if (StringCchCopyA(szName, MAX_PATH, path) != 0)
    {
        *pKind = EntryKind::Gone;
        return INVALID_HANDLE_VALUE;
    }
    size_t cch = strlen(szName);
    if (cch > 3 && szName[cch - 1] == '\\')
        szName[cch - 1] = 0;
    HANDLE hEntry =
        CreateFileA(szName, dwAccess | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kPinShare, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hEntry == INVALID_HANDLE_VALUE)
    {
        *pKind = KindOf(GetFileAttributesA(szName)) == EntryKind::Link ? EntryKind::Link : EntryKind::Gone;
        return INVALID_HANDLE_VALUE;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(hEntry, FileAttributeTagInfo, &tag, sizeof(tag)))
        tag.FileAttributes = INVALID_FILE_ATTRIBUTES;
    *pKind = KindOf(tag.FileAttributes);
    // The name, looked at after the open: under Wine the open went through a link to its target.
    if (*pKind != EntryKind::Gone && KindOf(GetFileAttributesA(szName)) == EntryKind::Link)
        *pKind = EntryKind::Link;
    if (*pKind == EntryKind::Link || *pKind == EntryKind::Gone)
    {
        CloseHandle(hEntry);
        return INVALID_HANDLE_VALUE;
    }
    return hEntry;
}

// Removes a link itself. Windows removes a directory link with RemoveDirectory and a file link with
// DeleteFile, neither touching the target; Wine refuses both for a link to a folder, which then stays.
bool RemoveLink(const char* path)
{
    DWORD dwAttributes = GetFileAttributesA(path);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return true;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) != FALSE
                                                     : DeleteFileA(path) != FALSE;
}

// Clears read-only, hidden and system on an opened entry (a folder keeps its directory attribute).
bool ClearAttributes(HANDLE hEntry, EntryKind kind)
{
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(hEntry, FileBasicInfo, &basic, sizeof(basic)))
        return false;
    basic.FileAttributes = kind == EntryKind::Folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(hEntry, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

// Deletes the opened entry through its handle: whatever name it has by now, it is this object that goes.
bool DeleteOpenedEntry(HANDLE hEntry, EntryKind kind)
{
    ClearAttributes(hEntry, kind);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool bDeleted =
        SetFileInformationByHandle(hEntry, FileDispositionInfo, &disposition, sizeof(disposition));
    CloseHandle(hEntry);
    return bDeleted;
}

// path + name into a 260-byte buffer; false when it does not fit (a cut name is never acted on).
bool JoinEntry(const char* pathWithSlash, const char* pszName, char* pszOut)
{
    return StringCchCopyA(pszOut, MAX_PATH, pathWithSlash) == 0 &&
           StringCchCatA(pszOut, MAX_PATH, pszName) == 0;
}

bool IsDotEntry(const char* pszName)
{
    return strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0;
}

// Walks the entries of an opened folder through its handle, so the folder walked is the one held, whatever
// its name leads to by now. Names come in the ANSI code page; one that has no exact form there is reported
// with an empty name (it cannot be reached by an 8-bit path).
class FolderEntries
{
public:
    explicit FolderEntries(HANDLE hFolder) : m_hFolder(hFolder) {}
    bool Next(char* pszName, DWORD* pdwAttributes)
    {
        for (;;)
        {
            if (m_pEntry == nullptr)
            {
                FILE_INFO_BY_HANDLE_CLASS infoClass =
                    m_bStarted ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
                m_bStarted = true;
                if (!GetFileInformationByHandleEx(m_hFolder, infoClass, m_abBuffer, sizeof(m_abBuffer)))
                    return false; // ERROR_NO_MORE_FILES, or the folder cannot be listed
                m_pEntry = m_abBuffer;
            }
            const FILE_ID_BOTH_DIR_INFO* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(m_pEntry);
            m_pEntry = pInfo->NextEntryOffset != 0 ? m_pEntry + pInfo->NextEntryOffset : nullptr;
            int cchName = int(pInfo->FileNameLength / sizeof(WCHAR));
            int cb = WideToAnsiExact(pInfo->FileName, cchName, pszName, MAX_PATH - 1);
            pszName[cb > 0 ? cb : 0] = 0;
            *pdwAttributes = pInfo->FileAttributes;
            if (!IsDotEntry(pszName))
                return true;
        }
    }

private:
    HANDLE m_hFolder;
    bool m_bStarted = false;
    BYTE* m_pEntry = nullptr;
    alignas(8) BYTE m_abBuffer[8192];
};

bool DeleteContents(const char* pathWithSlash, HANDLE hFolder);

// Deletes one entry of a folder being emptied; a sub-folder with everything under it.
bool DeleteEntry(const char* pathWithSlash, const char* pszName, DWORD dwAttributes)
{
    char szEntry[MAX_PATH];
    if (pszName[0] == 0 || !JoinEntry(pathWithSlash, pszName, szEntry))
        return false;
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveLink(szEntry);
    EntryKind kind;
    DWORD dwList = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_LIST_DIRECTORY : 0;
    HANDLE hEntry = OpenEntry(szEntry, DELETE | FILE_WRITE_ATTRIBUTES | dwList, &kind);
    if (kind == EntryKind::Link)
        return RemoveLink(szEntry);
    if (kind == EntryKind::Gone)
        return GetFileAttributesA(szEntry) == INVALID_FILE_ATTRIBUTES;
    if (kind == EntryKind::Folder)
    {
        // Held while it is emptied, so the path below keeps leading to this folder.
        char szSub[MAX_PATH];
        if (StringCchCopyA(szSub, MAX_PATH, szEntry) != 0 || StringCchCatA(szSub, MAX_PATH, "\\") != 0 ||
            !DeleteContents(szSub, hEntry))
        {
            CloseHandle(hEntry);
            return false;
        }
    }
    return DeleteOpenedEntry(hEntry, kind);
}

// Deletes everything inside a folder (ending with a backslash) that the caller holds open as hFolder.
bool DeleteContents(const char* pathWithSlash, HANDLE hFolder)
{
    FolderEntries entries(hFolder);
    char szName[MAX_PATH];
    DWORD dwAttributes = 0;
    bool bAll = true;
    while (entries.Next(szName, &dwAttributes))
        if (!DeleteEntry(pathWithSlash, szName, dwAttributes))
            bAll = false; // go on: whatever can go, goes
    return bAll && GetLastError() == ERROR_NO_MORE_FILES;
}

// Removes a folder that is now empty. Its pin (ours, or the held working folder's) refuses deletes to
// everyone, us included, so it goes first. Between the release and the removal the name can be taken over;
// RemoveDirectory removes at most an empty folder or a link itself, never anything a link points at.
bool RemoveEmptiedFolder(const char* pathWithSlash, HANDLE hOwnPin)
{
    char szFolder[MAX_PATH];
    StringCchCopyA(szFolder, MAX_PATH, pathWithSlash);
    size_t cch = strlen(szFolder);
    if (cch > 0 && szFolder[cch - 1] == '\\')
        szFolder[cch - 1] = 0;
    if (hOwnPin != INVALID_HANDLE_VALUE)
        CloseHandle(hOwnPin);
    else if (IsHeldFolder(pathWithSlash))
        ReleaseWorkFolder();
    return RemoveDirectoryA(szFolder) != FALSE;
}

bool IsFolderEmpty(HANDLE hFolder)
{
    FolderEntries entries(hFolder);
    char szName[MAX_PATH];
    DWORD dwAttributes = 0;
    return !entries.Next(szName, &dwAttributes) && GetLastError() == ERROR_NO_MORE_FILES;
}
} // namespace

bool ToUsablePath(const WCHAR* pwszPath, char* pszOut)
{
    if (WideToAnsiExact(pwszPath, -1, pszOut, MAX_PATH) > 0)
        return true;
    WCHAR wszShort[MAX_PATH];
    DWORD cch = GetShortPathNameW(pwszPath, wszShort, MAX_PATH);
    return cch != 0 && cch < MAX_PATH && WideToAnsiExact(wszShort, -1, pszOut, MAX_PATH) > 0;
}

namespace
{
// True when pwszPath names the very folder held open as hFolder (same volume, same file id).
bool NamesHeldFolder(const WCHAR* pwszPath, HANDLE hFolder)
{
    HANDLE hNamed = CreateFileW(pwszPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hNamed == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION held = {}, named = {};
    bool bSame = GetFileInformationByHandle(hFolder, &held) && GetFileInformationByHandle(hNamed, &named) &&
                 held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                 held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(hNamed);
    return bSame;
}
} // namespace

bool GetRealFolderPath(HANDLE hFolder, char* pszOut)
{
    WCHAR wszFinal[MAX_PATH + 8];
    DWORD cch =
        GetFinalPathNameByHandleW(hFolder, wszFinal, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (cch == 0 || cch >= MAX_PATH + 8)
        return false;
    WCHAR wszPath[MAX_PATH + 8];
    if (!PlainPathFromFinal(wszFinal, wszPath, MAX_PATH + 8))
        return false;
    size_t cchPath = wcslen(wszPath);
    if (cchPath > 3 && wszPath[cchPath - 1] == L'\\')
        wszPath[cchPath - 1] = 0;
    if (wcslen(wszPath) >= MAX_PATH - 1)
        return false;
    // The programs started from the folder get its path unquoted, as the installer and the runtime packages
    // have always been given it: the short form keeps a profile name with a blank ("John Smith") from being
    // split into arguments. It is used only when it leads to the held folder itself.
    WCHAR wszShort[MAX_PATH];
    cch = GetShortPathNameW(wszPath, wszShort, MAX_PATH);
    if (cch != 0 && cch < MAX_PATH && NamesHeldFolder(wszShort, hFolder) && ToUsablePath(wszShort, pszOut))
        return true;
    return ToUsablePath(wszPath, pszOut);
}

void HoldWorkFolder(const char* pathWithSlash, HANDLE hPin)
{
    ReleaseWorkFolder();
    if (pathWithSlash == nullptr || hPin == nullptr || hPin == INVALID_HANDLE_VALUE)
        return;
    if (StringCchCopyA(s_held.szPath, MAX_PATH, pathWithSlash) != 0)
    {
        CloseHandle(hPin);
        s_held.szPath[0] = 0;
        return;
    }
    s_held.hPin = hPin;
    if (IsReleasedFolder(pathWithSlash))
        s_held.szReleased[0] = 0;
}

const char* GetWorkFolderPath()
{
    return s_held.hPin != nullptr ? s_held.szPath : "";
}

void ReleaseWorkFolder()
{
    if (s_held.hPin != nullptr)
    {
        CloseHandle(s_held.hPin);
        StringCchCopyA(s_held.szReleased, MAX_PATH, s_held.szPath);
    }
    s_held.hPin = nullptr;
    s_held.szPath[0] = 0;
}

void CleanFolder(char* path)
{
    if (path == nullptr)
        return;
    size_t len = strlen(path);
    if (len == 0 || path[len - 1] != '\\')
        StringCchCatA(path, MAX_PATH, "\\");
    if (IsReleasedFolder(path))
        return; // the run's folder is gone: anything under its name now is not ours

    // A folder other than the held one is opened first (never through a link) and held while it is cleaned.
    HANDLE hOwn = INVALID_HANDLE_VALUE;
    HANDLE hFolder = s_held.hPin;
    if (!IsHeldFolder(path))
    {
        EntryKind kind;
        hFolder = hOwn = OpenEntry(path, FILE_LIST_DIRECTORY, &kind);
        if (kind != EntryKind::Folder)
        {
            if (hOwn != INVALID_HANDLE_VALUE)
                CloseHandle(hOwn);
            return; // gone, a file, or a link: nothing here is ours to delete
        }
    }

    FolderEntries entries(hFolder);
    char szName[MAX_PATH];
    DWORD dwAttributes = 0;
    while (entries.Next(szName, &dwAttributes))
    {
        char szEntry[MAX_PATH];
        if (szName[0] == 0 || !JoinEntry(path, szName, szEntry))
            continue; // never act on a cut or look-alike name
        if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        {
            RemoveLink(szEntry); // the link itself; its target's attributes are not touched either
            continue;
        }
        EntryKind kind;
        HANDLE hEntry = OpenEntry(szEntry, DELETE | FILE_WRITE_ATTRIBUTES, &kind);
        if (kind == EntryKind::Link)
            RemoveLink(szEntry);
        else if (kind == EntryKind::File)
            DeleteOpenedEntry(hEntry, kind);
        else if (kind == EntryKind::Folder)
        {
            // Sub-folders are not entered; they only lose their attributes.
            ClearAttributes(hEntry, kind);
            CloseHandle(hEntry);
        }
    }

    // A folder that still holds something (a sub-folder, a link Wine cannot remove) stays, and keeps its pin.
    if (IsFolderEmpty(hFolder))
        RemoveEmptiedFolder(path, hOwn);
    else if (hOwn != INVALID_HANDLE_VALUE)
        CloseHandle(hOwn);
}

BOOL DeleteFolderTree(const char* path)
{
    if (path == nullptr)
        return FALSE;
    char szPath[MAX_PATH];
    if (StringCchCopyA(szPath, MAX_PATH, path) != 0)
        return FALSE;
    size_t len = strlen(szPath);
    if (len == 0 || (szPath[len - 1] != '\\' && StringCchCatA(szPath, MAX_PATH, "\\") != 0))
        return FALSE;
    if (IsReleasedFolder(szPath))
        return TRUE; // the run's folder was removed or let go earlier; its name is not ours any more

    HANDLE hOwn = INVALID_HANDLE_VALUE;
    HANDLE hFolder = s_held.hPin;
    if (!IsHeldFolder(szPath))
    {
        EntryKind kind;
        hFolder = hOwn = OpenEntry(szPath, FILE_LIST_DIRECTORY, &kind);
        if (kind == EntryKind::Gone)
            return GetFileAttributesA(szPath) == INVALID_FILE_ATTRIBUTES;
        if (kind != EntryKind::Folder)
            return FALSE; // a link or a file where a folder was expected: left alone
    }
    if (!DeleteContents(szPath, hFolder))
    {
        if (hOwn != INVALID_HANDLE_VALUE)
            CloseHandle(hOwn);
        return FALSE; // what is left keeps the folder, and the held folder keeps its pin
    }
    return RemoveEmptiedFolder(szPath, hOwn);
}

namespace
{
typedef NTSTATUS(NTAPI* NtQueryVolumeInformationFileFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
constexpr ULONG kFileFsDeviceInformation = 4;

struct FsDeviceInformation
{
    ULONG DeviceType;
    ULONG Characteristics;
};
} // namespace

VolumeFacts GetVolumeFacts(HANDLE hFile)
{
    VolumeFacts facts = {VolumeKind::Unknown, false, false};
    // The kind, as GetDriveType tells it, but of the volume this very handle lies on (no path is resolved).
    auto pQuery = reinterpret_cast<NtQueryVolumeInformationFileFn>(
        reinterpret_cast<void*>(NtdllProc("NtQueryVolumeInformationFile")));
    FsDeviceInformation device = {};
    IO_STATUS_BLOCK ioStatus = {};
    bool bQueried =
        pQuery != nullptr && pQuery(hFile, &ioStatus, &device, sizeof(device), kFileFsDeviceInformation) >= 0;
    facts.eKind = ClassifyVolumeDevice(bQueried, device.DeviceType, device.Characteristics);
    DWORD dwFlags = 0;
    facts.bAttributesKnown =
        GetVolumeInformationByHandleW(hFile, nullptr, 0, nullptr, nullptr, &dwFlags, nullptr, 0) != FALSE;
    facts.bPersistentAcls = facts.bAttributesKnown && (dwFlags & FILE_PERSISTENT_ACLS) != 0;
    return facts;
}

VolumeFacts GetHeldFolderVolumeFacts()
{
    if (s_held.hPin == nullptr)
        return {VolumeKind::Unknown, false, false};
    return GetVolumeFacts(s_held.hPin);
}

DWORD GetSystemTempPath(char* pszOut)
{
    WCHAR wszTemp[MAX_PATH];
    UINT cch = GetSystemWindowsDirectoryW(wszTemp, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return 0;
    if (wszTemp[cch - 1] != L'\\')
        wszTemp[cch++] = L'\\';
    if (cch + 5 >= MAX_PATH)
        return 0;
    wcscpy(wszTemp + cch, L"Temp\\");
    if (!ToUsablePath(wszTemp, pszOut))
        return 0;
    return DWORD(strlen(pszOut));
}
