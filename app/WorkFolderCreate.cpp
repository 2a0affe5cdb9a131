#include "app/WorkFolderCreate.h"

#include "env/AnsiText.h"
#include "env/BoundedPath.h"
#include "env/BoundedText.h"
#include "env/LibraryLoading.h"

#include <aclapi.h>
#include <winternl.h>
#include <io.h>

#include <cstring>
#include <cwchar>
#include <ctime>
#include <utility>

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

    auto pGetDiskFreeSpaceExA = LoadedModuleProc<GetDiskFreeSpaceExAFn>(L"kernel32.dll", "GetDiskFreeSpaceExA");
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
        DrawWorkFolderName(random, nameOut, MAX_PATH);
        BoundedPath candidate;
        if (!candidate.Set(tempPath) || !candidate.AppendName(nameOut))
            return FALSE; // a temp path this long cannot hold any working folder
        if (_access(candidate.Get(), 0) != 0)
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
    OwnedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD cb = 0;
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation), &cb) &&
           elevation.TokenIsElevated;
}

namespace
{
// The SID of the user the process runs as, copied into a caller buffer.
bool GetProcessUserSid(BYTE* pbSid, DWORD cbSid)
{
    OwnedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return false;
    union
    {
        TOKEN_USER user; // holds a pointer: the buffer must be aligned for it
        BYTE ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } tokenUser;
    DWORD cb = 0;
    return GetTokenInformation(token.Get(), TokenUser, &tokenUser, sizeof(tokenUser), &cb) &&
           CopySid(cbSid, pbSid, tokenUser.user.User.Sid);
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

FARPROC NtdllProc(const char* pszName) { return LoadedModuleProcAddress(L"ntdll.dll", pszName); }

// Creates the directory and opens it in one system call: the handle is to the folder this call made.
NTSTATUS CreateAndOpenFolder(const char* path, PSECURITY_DESCRIPTOR pSd, OwnedHandle* pFolder)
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
    pFolder->Reset(status >= 0 ? hFolder : nullptr);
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
    OwnedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return false;
    union
    {
        TOKEN_OWNER owner;
        TOKEN_USER user;
        BYTE ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD cb = 0;
    return (GetTokenInformation(token.Get(), TokenOwner, &info, sizeof(info), &cb) &&
            EqualSid(pOwner, info.owner.Owner)) ||
           (GetTokenInformation(token.Get(), TokenUser, &info, sizeof(info), &cb) &&
            EqualSid(pOwner, info.user.User.Sid));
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

FolderCreateResult CreateWorkFolder(const char* path, bool bProtect, OwnedHandle* pPin)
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
    OwnedHandle folder;
    NTSTATUS status = CreateAndOpenFolder(path, pSd, &folder);
    if (bProtect && status == kStatusInvalidOwner)
    {
        // A token that may not name Administrators as owner: its default owner, the same DACL.
        SetSecurityDescriptorOwner(&security.sd, nullptr, FALSE);
        status = CreateAndOpenFolder(path, pSd, &folder);
    }
    if (status == kStatusNameCollision)
        return FolderCreateResult::NameTaken;
    if (status < 0)
        return FolderCreateResult::Failed;
    if (!IsFolderAsCreated(folder.Get(), pSd))
        return FolderCreateResult::Failed; // not what was asked for: leave it alone rather than work in it
    if (pPin != nullptr)
        *pPin = std::move(folder);
    return FolderCreateResult::Created;
}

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
    OwnedHandle namedFolder(CreateFileW(pwszPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!namedFolder.IsValid())
        return false;
    BY_HANDLE_FILE_INFORMATION held = {}, named = {};
    return GetFileInformationByHandle(hFolder, &held) &&
           GetFileInformationByHandle(namedFolder.Get(), &named) &&
           held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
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
