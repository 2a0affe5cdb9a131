// The working folder against Wine's real file system and security.
#include "WinTestSupport.h"
#include "app/WorkFolder.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace wintest;

namespace
{
TEST(MakeWorkFolderName, SkipsNamesThatExistAndIsBounded)
{
    ScratchFolder folder;
    char name[MAX_PATH];
    CrtRandom expected(1234);
    char first[MAX_PATH], second[MAX_PATH];
    DrawWorkFolderName(expected, first, sizeof(first));
    DrawWorkFolderName(expected, second, sizeof(second));
    ASSERT_STRNE(first, second);

    // The first name drawn is taken, as a file: the next one is handed out.
    WriteFile(folder.Path() + first, "x");
    CrtRandom random(1234);
    ASSERT_TRUE(MakeWorkFolderNameFrom(random, folder.Path().c_str(), name));
    EXPECT_STREQ(name, second);

    // Without a trailing backslash the same names are looked at.
    CrtRandom again(1234);
    std::string withoutSlash = folder.Path().substr(0, folder.Path().size() - 1);
    ASSERT_TRUE(MakeWorkFolderNameFrom(again, withoutSlash.c_str(), name));
    EXPECT_STREQ(name, second);

    EXPECT_FALSE(MakeWorkFolderNameFrom(random, nullptr, name));
}

TEST(MakeWorkFolderName, GivesUpWhenEveryNameIsTaken)
{
    ScratchFolder folder;
    for (int i = 0; i < 10000; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "ZN%04d.ins", i);
        ASSERT_TRUE(CreateDirectoryA((folder.Path() + name).c_str(), nullptr));
    }
    CrtRandom random(99);
    char name[MAX_PATH] = "x";
    EXPECT_FALSE(MakeWorkFolderNameFrom(random, folder.Path().c_str(), name));
}

TEST(CreateWorkFolder, CreatesExclusively)
{
    ScratchFolder folder;
    std::string work = folder.Path() + "ZN0001.ins";
    EXPECT_EQ(CreateWorkFolder(work.c_str(), false), FolderCreateResult::Created);
    WriteFile(work + "\\theirs.txt", "someone else's");
    EXPECT_EQ(CreateWorkFolder(work.c_str(), false), FolderCreateResult::NameTaken);
    EXPECT_TRUE(Exists(work + "\\theirs.txt")) << "a folder made by someone else is never emptied";
    WriteFile(folder.Path() + "ZN0002.ins", "a file");
    EXPECT_EQ(CreateWorkFolder((folder.Path() + "ZN0002.ins").c_str(), false), FolderCreateResult::NameTaken);
    EXPECT_EQ(CreateWorkFolder((folder.Path() + "missing\\ZN0003.ins").c_str(), false),
              FolderCreateResult::Failed);
}

struct ExpectedAce
{
    WELL_KNOWN_SID_TYPE sidType; // WinNullSid stands for the user running the test
    ACCESS_MASK mask;
};

// Compares a DACL and its descriptor's control with the three entries the protected folder must carry.
void ExpectProtectedDacl(PACL pDacl, SECURITY_DESCRIPTOR_CONTROL control, bool bInherited,
                         const std::string& what)
{
    if (!bInherited)
    {
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing may be inherited from the temp folder: " << what;
    }
    BYTE abUser[SECURITY_MAX_SID_SIZE];
    HANDLE hToken;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken));
    union
    {
        TOKEN_USER user;
        BYTE ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } tokenUser;
    DWORD cb;
    ASSERT_TRUE(GetTokenInformation(hToken, TokenUser, &tokenUser, sizeof(tokenUser), &cb));
    CopySid(sizeof(abUser), abUser, tokenUser.user.User.Sid);
    CloseHandle(hToken);

    const ExpectedAce expected[] = {
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinNullSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    ASSERT_NE(pDacl, nullptr) << what;
    ASSERT_EQ(pDacl->AceCount, 3u) << what;
    for (DWORD i = 0; i < 3; ++i)
    {
        ACCESS_ALLOWED_ACE* pAce = nullptr;
        ASSERT_TRUE(GetAce(pDacl, i, reinterpret_cast<void**>(&pAce)));
        EXPECT_EQ(pAce->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(pAce->Mask, expected[i].mask) << "entry " << i << " of " << what;
        BYTE abSid[SECURITY_MAX_SID_SIZE];
        DWORD cbSid = sizeof(abSid);
        if (expected[i].sidType == WinNullSid)
            CopySid(sizeof(abSid), abSid, abUser);
        else
            ASSERT_TRUE(CreateWellKnownSid(expected[i].sidType, nullptr, abSid, &cbSid));
        EXPECT_TRUE(EqualSid(&pAce->SidStart, abSid)) << "entry " << i << " of " << what;
        BYTE bInheritance =
            pAce->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE);
        if (bInherited)
        {
            EXPECT_TRUE(bInheritance & INHERITED_ACE) << "entry " << i << " of " << what;
        }
        else
        {
            EXPECT_EQ(bInheritance, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
                << "entry " << i << " of " << what;
        }
    }
}

void ExpectProtectedDaclOnDisk(const std::string& path, bool bInherited)
{
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &pDacl, nullptr, &pSd),
              DWORD(ERROR_SUCCESS))
        << path;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    GetSecurityDescriptorControl(pSd, &control, &dwRevision);
    ExpectProtectedDacl(pDacl, control, bInherited, path);
    LocalFree(pSd);
}

bool RunningUnderWine()
{
    HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll != nullptr && GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

TEST(CreateWorkFolder, ProtectedFolderCarriesItsOwnDacl)
{
    // The descriptor handed to CreateDirectoryA, read back through the security API.
    ProtectedFolderSecurity security;
    ASSERT_TRUE(security.Build());
    BOOL bPresent = FALSE, bDefaulted = TRUE;
    PACL pDacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(&security.sd, &bPresent, &pDacl, &bDefaulted));
    EXPECT_TRUE(bPresent);
    EXPECT_FALSE(bDefaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(&security.sd, &control, &dwRevision));
    ExpectProtectedDacl(pDacl, control, false, "the folder's descriptor");
    PSID pOwner = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorOwner(&security.sd, &pOwner, &bDefaulted));
    BYTE abAdmins[SECURITY_MAX_SID_SIZE];
    DWORD cbAdmins = sizeof(abAdmins);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, abAdmins, &cbAdmins));
    ASSERT_NE(pOwner, nullptr);
    EXPECT_TRUE(EqualSid(pOwner, abAdmins));

    ScratchFolder folder;
    std::string work = folder.Path() + "ZN4242.ins";
    ASSERT_EQ(CreateWorkFolder(work.c_str(), true), FolderCreateResult::Created);
    // Wine 8 keeps no DACLs on files: it makes them up from the Unix mode bits and drops what it is given.
    // On Windows the folder and what is unpacked into it are read back as well.
    if (RunningUnderWine())
        return;
    ExpectProtectedDaclOnDisk(work, false);
    WriteFile(work + "\\setp.exe", "MZ");
    ExpectProtectedDaclOnDisk(work + "\\setp.exe", true);
}

TEST(CleanFolder, DeletesTheFilesAndRemovesTheFolder)
{
    ScratchFolder folder;
    std::string work = folder.Path() + "ZN0007.ins\\";
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    for (const char* name : {"zndata.arj", ".hidden", "readonly.dll", "CMDLN.DAT"})
        WriteFile(work + name, "x");
    SetFileAttributesA((work + "readonly.dll").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    char path[MAX_PATH];
    strcpy(path, (folder.Path() + "ZN0007.ins").c_str()); // no trailing backslash: one is appended
    CleanFolder(path);
    EXPECT_EQ(std::string(path), work);
    EXPECT_FALSE(Exists(work));
}

TEST(CleanFolder, KeepsSubfoldersAndTheFolderHoldingThem)
{
    ScratchFolder folder;
    std::string work = folder.Path() + "ZN0008.ins\\";
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((work + "TorvDat").c_str(), nullptr));
    WriteFile(work + "TorvDat\\inner.dat", "x");
    WriteFile(work + "setp.exe", "x");

    char path[MAX_PATH];
    strcpy(path, work.c_str());
    CleanFolder(path);
    EXPECT_FALSE(Exists(work + "setp.exe"));
    EXPECT_TRUE(Exists(work + "TorvDat\\inner.dat"));
}
} // namespace
