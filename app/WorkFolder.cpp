#include "app/WorkFolder.h"

#include "env/BoundedText.h"

#include <aclapi.h>
#include <direct.h>
#include <io.h>

#include <cstdio>
#include <cstring>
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

FolderCreateResult CreateWorkFolder(const char* path, bool bProtect)
{
    if (path == nullptr)
        return FolderCreateResult::Failed;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, FALSE};
    ProtectedFolderSecurity security;
    if (bProtect)
    {
        if (!security.Build())
            return FolderCreateResult::Failed;
        sa.lpSecurityDescriptor = &security.sd;
    }
    if (CreateDirectoryA(path, &sa))
        return FolderCreateResult::Created;
    DWORD dwError = GetLastError();
    if (bProtect && dwError == ERROR_INVALID_OWNER)
    {
        // A token that may not name Administrators as owner: its default owner, the same DACL.
        SetSecurityDescriptorOwner(&security.sd, nullptr, FALSE);
        if (CreateDirectoryA(path, &sa))
            return FolderCreateResult::Created;
        dwError = GetLastError();
    }
    return (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS) ? FolderCreateResult::NameTaken
                                                                             : FolderCreateResult::Failed;
}

void CleanFolder(char* path)
{
    if (path == nullptr)
        return;
    size_t len = strlen(path);
    if (len == 0 || path[len - 1] != '\\')
        StringCchCatA(path, MAX_PATH, "\\");

    char szPattern[MAX_PATH];
    StringCchCopyA(szPattern, MAX_PATH, path);
    StringCchCatA(szPattern, MAX_PATH, "*.*");
    _finddata_t entry;
    intptr_t hFind = _findfirst(szPattern, &entry);
    if (hFind != -1)
    {
        do
        {
            if (strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0)
                continue;
            char szEntry[MAX_PATH];
            if (StringCchCopyA(szEntry, MAX_PATH, path) != 0 ||
                StringCchCatA(szEntry, MAX_PATH, entry.name) != 0)
                continue; // never delete under a cut name
            SetFileAttributesA(szEntry, FILE_ATTRIBUTE_NORMAL);
            remove(szEntry);
        } while (_findnext(hFind, &entry) == 0);
        _findclose(hFind);
    }

    char szFolder[MAX_PATH];
    StringCchCopyA(szFolder, MAX_PATH, path);
    size_t cchFolder = strlen(szFolder);
    if (cchFolder > 0)
        szFolder[cchFolder - 1] = 0;
    _rmdir(szFolder);
}

BOOL DeleteFolderTree(const char* path)
{
    if (path == nullptr)
        return 0;
    BOOL bResult = 1;
    char szPattern[MAX_PATH];
    if (StringCchCopyA(szPattern, MAX_PATH, path) == 0 && StringCchCatA(szPattern, MAX_PATH, "*.*") == 0)
    {
        WIN32_FIND_DATAA entry;
        HANDLE hFind = FindFirstFileA(szPattern, &entry);
        if (hFind != INVALID_HANDLE_VALUE)
        {
            do
            {
                if (_stricmp(entry.cFileName, ".") == 0 || _stricmp(entry.cFileName, "..") == 0)
                    continue;
                char szEntry[MAX_PATH];
                if (StringCchCopyA(szEntry, MAX_PATH, path) != 0 ||
                    StringCchCatA(szEntry, MAX_PATH, entry.cFileName) != 0)
                {
                    bResult = 0; // never act on a cut name
                    break;
                }
                const bool bFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                {
                    // A junction or link: remove the link itself, never what it points at.
                    if (!(bFolder ? RemoveDirectoryA(szEntry) : DeleteFileA(szEntry)))
                    {
                        bResult = 0;
                        break;
                    }
                }
                else if (bFolder)
                {
                    if (StringCchCatA(szEntry, MAX_PATH, "\\") != 0 || !DeleteFolderTree(szEntry))
                    {
                        bResult = 0;
                        break;
                    }
                }
                else if (!DeleteFileA(szEntry))
                {
                    bResult = 0;
                    break;
                }
            } while (FindNextFileA(hFind, &entry));
            FindClose(hFind);
        }
    }
    char szFolder[MAX_PATH];
    StringCchCopyA(szFolder, MAX_PATH, path);
    size_t cchFolder = strlen(szFolder);
    if (cchFolder > 0 && szFolder[cchFolder - 1] == '\\')
        szFolder[cchFolder - 1] = 0;
    RemoveDirectoryA(szFolder);
    return bResult;
}
