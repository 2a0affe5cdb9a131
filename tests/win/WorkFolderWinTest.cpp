// The working folder against Wine's real file system and security.
#include "WinTestSupport.h"
#include "app/WorkFolder.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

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

// The descriptor itself, checked everywhere (Wine included): what CreateWorkFolder hands to the system.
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
        GTEST_SKIP() << "Wine keeps no DACL on a folder; only the descriptor it was given was checked";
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

namespace
{
// Plants a link named link that points at target. Under Wine a link is a Unix symbolic link (Wine shows it
// as a reparse point and has no call that makes one: CreateSymbolicLink succeeds and creates nothing), made
// by /bin/ln, which Wine starts like any other program. On Windows: a symbolic link.
// The Unix name Wine gives a path; empty outside Wine.
std::string UnixName(const std::string& path)
{
    typedef char*(CDECL * UnixNameFn)(LPCWSTR);
    auto pUnixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (pUnixName == nullptr)
        return "";
    WCHAR wsz[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wsz, MAX_PATH);
    char* psz = pUnixName(wsz);
    std::string name = psz != nullptr ? psz : "";
    HeapFree(GetProcessHeap(), 0, psz);
    return name;
}

// Starts a Unix program through Wine; the caller waits for what it makes, since Wine does not wait for a Unix
// program the way it waits for its own.
bool StartUnixCommand(std::string command)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool WaitUntil(bool bExists, const std::string& path)
{
    for (int i = 0; i < 3000 && Exists(path) != bExists; ++i)
        Sleep(10);
    return Exists(path) == bExists;
}

bool PlantLink(const std::string& link, const std::string& target, bool bFolder)
{
    if (!RunningUnderWine())
        return CreateSymbolicLinkA(link.c_str(), target.c_str(), bFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!StartUnixCommand("/bin/ln -s \"" + UnixName(target) + "\" \"" + UnixName(link) + "\""))
        return false;
    // Wine does not wait for a Unix program the way it waits for its own: wait for the link instead.
    for (int i = 0; i < 500 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    // A link to a file shows as a plain file under Wine; one to a folder as a folder and a reparse point.
    DWORD dwAttributes = GetFileAttributesA(link.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES &&
           (!bFolder || (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

// Under Wine, a link to a folder that the code under test rightly left in place cannot be removed through
// Wine either; rm removes the links (never following them) and the rest of the scratch folder.
void RemoveLeftLinks(const ScratchFolder& folder)
{
    std::string unixFolder = UnixName(folder.Path());
    if (unixFolder.empty())
        return;
    std::string command = "/bin/rm -rf \"" + unixFolder + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int i = 0; i < 500 && Exists(folder.Path()); ++i)
        Sleep(10);
}

// A victim outside the working folder: a folder with a read-only file and a sub-folder, and a loose file.
struct Victim
{
    explicit Victim(const ScratchFolder& folder)
        : dir(folder.Path() + "victim"), file(folder.Path() + "victim.txt")
    {
        CreateDirectoryA(dir.c_str(), nullptr);
        CreateDirectoryA((dir + "\\inner").c_str(), nullptr);
        WriteFile(dir + "\\keep.dat", "victim's");
        WriteFile(dir + "\\inner\\deep.dat", "victim's");
        SetFileAttributesA((dir + "\\keep.dat").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        WriteFile(file, "victim's");
    }
    void ExpectIntact() const
    {
        EXPECT_TRUE(Exists(dir + "\\inner\\deep.dat"));
        EXPECT_TRUE(Exists(file));
        const DWORD dwKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
        EXPECT_EQ(GetFileAttributesA((dir + "\\keep.dat").c_str()) & dwKept, dwKept)
            << "a clean-up reset the attributes of a file behind a link";
    }
    std::string dir, file;
};

// A working folder holding files, a read-only file, a sub-folder tree, and links to the victim.
std::string MakeFolderWithLinks(const ScratchFolder& folder, const Victim& victim, const char* pszName)
{
    std::string work = folder.Path() + pszName + "\\";
    CreateDirectoryA(work.c_str(), nullptr);
    WriteFile(work + "zndata.arj", "x");
    WriteFile(work + "readonly.dll", "x");
    SetFileAttributesA((work + "readonly.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    CreateDirectoryA((work + "TorvDat").c_str(), nullptr);
    WriteFile(work + "TorvDat\\inner.dat", "x");
    EXPECT_TRUE(PlantLink(work + "dirlink", victim.dir, true));
    EXPECT_TRUE(PlantLink(work + "TorvDat\\deeplink", victim.dir, true));
    // Wine shows a Unix link to a file as that file (same attributes, same file id) and deletes the target
    // through it; no call of its own tells the two apart, so only Windows gets a file link.
    if (!RunningUnderWine())
    {
        EXPECT_TRUE(PlantLink(work + "filelink", victim.file, false));
    }
    return work;
}

// Wine has no call that removes a link to a folder (RemoveDirectory and DeleteFile refuse it), so there such
// a link stays, and with it the folders holding it. Windows removes the link itself.
bool CanRemoveFolderLinks()
{
    return !RunningUnderWine();
}

TEST(CreateWorkFolder, PinnedFolderCanBeNeitherRenamedNorRemoved)
{
    ScratchFolder folder;
    std::string work = folder.Path() + "ZN5151.ins";
    OwnedHandle pin;
    ASSERT_EQ(CreateWorkFolder(work.c_str(), true, &pin), FolderCreateResult::Created);
    ASSERT_TRUE(pin.IsValid());
    EXPECT_FALSE(MoveFileExA(work.c_str(), (work + ".moved").c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryA(work.c_str()));
    // Everything else goes on: files are made in it, and it can be another process's current directory.
    WriteFile(work + "\\setp.exe", "MZ");
    EXPECT_TRUE(Exists(work + "\\setp.exe"));
    HANDLE hCwd = CreateFileA(work.c_str(), FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(hCwd, INVALID_HANDLE_VALUE);
    CloseHandle(hCwd);

    // Held as the run's folder until the clean-up empties and removes it.
    WorkFolder held;
    ASSERT_TRUE(held.Hold((work + "\\").c_str(), std::move(pin)));
    EXPECT_EQ(std::string(held.Path()), work + "\\");
    held.Clean();
    EXPECT_FALSE(Exists(work));
    EXPECT_STREQ(held.Path(), "");
}

TEST(WorkFolder, LeavesAloneWhatAppearsUnderTheNameOfTheReleasedFolder)
{
    ScratchFolder folder;
    std::string work = folder.Path() + "ZN5252.ins";
    for (bool bRemoved : {true, false})
    {
        OwnedHandle pin;
        ASSERT_EQ(CreateWorkFolder(work.c_str(), false, &pin), FolderCreateResult::Created);
        WorkFolder held;
        ASSERT_TRUE(held.Hold((work + "\\").c_str(), std::move(pin)));
        if (bRemoved)
        {
            held.Clean();
            ASSERT_FALSE(Exists(work));
        }
        else
        {
            held.Release();
            ASSERT_TRUE(RemoveDirectoryA(work.c_str()));
        }
        // Someone else's folder under the same name, later: neither clean-up touches it.
        ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
        WriteFile(work + "\\theirs.txt", "x");
        held.Clean();
        EXPECT_TRUE(Exists(work + "\\theirs.txt")) << bRemoved;
        EXPECT_TRUE(held.Remove());
        EXPECT_TRUE(Exists(work + "\\theirs.txt")) << bRemoved;
        ScratchFolder::RemoveTree(work + "\\");
    }
}

// What the object cannot hold (no pin, a path too long to keep) it refuses, letting the pin go; a folder
// held before is let go when another is taken. A pin let go no longer keeps the folder from being removed.
TEST(WorkFolder, HoldsOneFolderAndLetsGoOfWhatItCannotHold)
{
    ScratchFolder folder;
    std::string first = folder.Path() + "ZN5454.ins";
    std::string second = folder.Path() + "ZN5455.ins";
    WorkFolder held;
    EXPECT_FALSE(held.Hold((first + "\\").c_str(), OwnedHandle()));
    EXPECT_FALSE(held.IsHeld());

    OwnedHandle pin;
    ASSERT_EQ(CreateWorkFolder(first.c_str(), false, &pin), FolderCreateResult::Created);
    ASSERT_TRUE(held.Hold((first + "\\").c_str(), std::move(pin)));
    ASSERT_EQ(CreateWorkFolder(second.c_str(), false, &pin), FolderCreateResult::Created);
    ASSERT_TRUE(held.Hold((second + "\\").c_str(), std::move(pin)));
    EXPECT_EQ(std::string(held.Path()), second + "\\");
    EXPECT_TRUE(RemoveDirectoryA(first.c_str())) << "the first folder's pin was let go";
    EXPECT_FALSE(RemoveDirectoryA(second.c_str())) << "the second one is held";

    ASSERT_EQ(CreateWorkFolder(first.c_str(), false, &pin), FolderCreateResult::Created);
    EXPECT_FALSE(held.Hold(std::string(300, 'x').c_str(), std::move(pin)));
    EXPECT_FALSE(held.IsHeld());
    EXPECT_STREQ(held.Path(), "");
    EXPECT_TRUE(RemoveDirectoryA(first.c_str())) << "a refused pin is closed";
    EXPECT_TRUE(RemoveDirectoryA(second.c_str())) << "and so is the one held before";
    EXPECT_TRUE(held.Remove()) << "nothing held: nothing to remove";
}

// Made through a link, the folder is given by its own path, the link resolved (Wine resolves the Unix
// symlink too), in plain and short form, and it is the held folder.
TEST(GetRealFolderPath, GivesTheFolderItsOwnPath)
{
    ScratchFolder folder;
    std::string real = folder.Path() + "real";
    ASSERT_TRUE(CreateDirectoryA(real.c_str(), nullptr));
    ASSERT_TRUE(PlantLink(folder.Path() + "link", real, true));
    std::string work = folder.Path() + "link\\ZN5353.ins";
    OwnedHandle pin;
    ASSERT_EQ(CreateWorkFolder(work.c_str(), false, &pin), FolderCreateResult::Created);
    char path[MAX_PATH] = {};
    ASSERT_TRUE(GetRealFolderPath(pin.Get(), path));
    std::string got = path;
    EXPECT_NE(got.rfind("\\\\?\\", 0), 0u) << got;
    EXPECT_NE(got.back(), '\\') << got;
    EXPECT_TRUE(Exists(got + "\\")) << got;
    // The held folder and the path given are one folder.
    BY_HANDLE_FILE_INFORMATION held = {}, named = {};
    HANDLE hNamed = CreateFileA(got.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hNamed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(pin.Get(), &held));
    ASSERT_TRUE(GetFileInformationByHandle(hNamed, &named));
    CloseHandle(hNamed);
    EXPECT_EQ(held.nFileIndexLow, named.nFileIndexLow);
    EXPECT_EQ(held.nFileIndexHigh, named.nFileIndexHigh);
    char expected[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA((real + "\\ZN5353.ins").c_str(), expected, MAX_PATH), 0u);
    EXPECT_EQ(_stricmp(got.c_str(), expected), 0) << got;
    pin.Reset();
    RemoveDirectoryA((real + "\\ZN5353.ins").c_str());
    RemoveLeftLinks(folder);
}

// A profile name with a blank ("John Smith"): the programs started from the folder get it unquoted, so the
// path given is the short form, free of blanks, and still the held folder.
TEST(GetRealFolderPath, GivesTheShortFormOfAPathWithABlank)
{
    ScratchFolder folder;
    std::string spaced = folder.Path() + "John Smith";
    ASSERT_TRUE(CreateDirectoryA(spaced.c_str(), nullptr));
    std::string work = spaced + "\\ZN4242.ins";
    OwnedHandle pin;
    ASSERT_EQ(CreateWorkFolder(work.c_str(), false, &pin), FolderCreateResult::Created);
    char path[MAX_PATH] = {};
    ASSERT_TRUE(GetRealFolderPath(pin.Get(), path));
    std::string got = path;
    EXPECT_EQ(got.find(' '), std::string::npos) << got;
    char expected[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA(work.c_str(), expected, MAX_PATH), 0u);
    EXPECT_EQ(_stricmp(got.c_str(), expected), 0) << got;
    pin.Reset();
    RemoveDirectoryA(work.c_str());
}

TEST(CleanFolder, RemovesLinksNeverWhatTheyPointAt)
{
    ScratchFolder folder;
    Victim victim(folder);
    std::string work = MakeFolderWithLinks(folder, victim, "ZN0010.ins");
    char path[MAX_PATH];
    strcpy(path, work.c_str());
    CleanFolder(path);
    victim.ExpectIntact();
    EXPECT_FALSE(Exists(work + "zndata.arj"));
    EXPECT_FALSE(Exists(work + "readonly.dll"));
    EXPECT_FALSE(Exists(work + "filelink"));
    EXPECT_TRUE(Exists(work + "TorvDat\\inner.dat")) << "sub-folders are not entered";
    EXPECT_EQ(Exists(work + "dirlink"), !CanRemoveFolderLinks());

    // A folder that is itself a link is left alone, and so is everything behind it.
    std::string linked = folder.Path() + "ZN0011.ins";
    ASSERT_TRUE(PlantLink(linked, victim.dir, true));
    strcpy(path, linked.c_str());
    CleanFolder(path);
    victim.ExpectIntact();
    EXPECT_TRUE(Exists(victim.dir + "\\keep.dat"));
    RemoveLeftLinks(folder);
}

TEST(DeleteFolderTree, RemovesLinksNeverWhatTheyPointAt)
{
    ScratchFolder folder;
    Victim victim(folder);
    std::string work = MakeFolderWithLinks(folder, victim, "ZN0012.ins");
    EXPECT_EQ(DeleteFolderTree(work.c_str()), CanRemoveFolderLinks() ? TRUE : FALSE);
    victim.ExpectIntact();
    EXPECT_FALSE(Exists(work + "zndata.arj"));
    EXPECT_FALSE(Exists(work + "readonly.dll"));
    EXPECT_FALSE(Exists(work + "filelink"));
    EXPECT_FALSE(Exists(work + "TorvDat\\inner.dat"));
    EXPECT_EQ(Exists(work), !CanRemoveFolderLinks());

    std::string linked = folder.Path() + "ZN0013.ins\\";
    ASSERT_TRUE(PlantLink(linked.substr(0, linked.size() - 1), victim.dir, true));
    EXPECT_FALSE(DeleteFolderTree(linked.c_str())) << "a link where the folder should be is not emptied";
    victim.ExpectIntact();
    EXPECT_TRUE(Exists(victim.dir + "\\keep.dat"));
    RemoveLeftLinks(folder);
}

TEST(DeleteFolderTree, RemovesAWholeTree)
{
    ScratchFolder folder;
    std::string work = folder.Path() + "ZN0014.ins\\";
    OwnedHandle pin;
    ASSERT_EQ(CreateWorkFolder(work.substr(0, work.size() - 1).c_str(), false, &pin),
              FolderCreateResult::Created);
    ASSERT_TRUE(CreateDirectoryA((work + "a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((work + "a\\b").c_str(), nullptr));
    for (const char* name : {"zndata.arj", "a\\one.txt", "a\\b\\two.txt", "a\\b\\.dot"})
        WriteFile(work + name, "x");
    SetFileAttributesA((work + "a\\b\\two.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA((work + "a").c_str(), FILE_ATTRIBUTE_READONLY);

    // The run's own, pinned folder: emptied first, then released and removed.
    WorkFolder held;
    ASSERT_TRUE(held.Hold(work.c_str(), std::move(pin)));
    EXPECT_TRUE(held.Remove());
    EXPECT_FALSE(Exists(work));
    EXPECT_STREQ(held.Path(), "");

    EXPECT_TRUE(DeleteFolderTree((folder.Path() + "never-there\\").c_str()));
    EXPECT_FALSE(DeleteFolderTree(nullptr));
}

// Every name the draw can give, taken, by empty files: a name is taken whatever holds it, and files go away
// many times faster than folders. Under Wine each entry made through Wine costs a scan of the whole folder
// (names are matched regardless of case), so 10,000 of them made one by one take tens of seconds: there touch
// makes them in a folder of its own, renamed into place once every one exists, and rm takes them away.
TEST(MakeWorkFolderName, GivesUpWhenEveryNameIsTaken)
{
    ScratchFolder folder;
    std::string taken = folder.Path() + "taken\\";
    std::string unixFolder = UnixName(folder.Path());
    if (unixFolder.empty())
    {
        ASSERT_TRUE(CreateDirectoryA(taken.c_str(), nullptr));
        for (int i = 0; i < 10000; ++i)
        {
            char name[16];
            snprintf(name, sizeof(name), "ZN%04d.ins", i);
            WriteFile(taken + name, "");
            ASSERT_TRUE(Exists(taken + name)) << name;
        }
    }
    else
    {
        ASSERT_TRUE(
            StartUnixCommand("/bin/sh -c \"cd '" + unixFolder +
                             "' && mkdir part && cd part && seq -f ZN%04g.ins 0 9999 | xargs touch && "
                             "cd .. && mv part taken\""));
        ASSERT_TRUE(WaitUntil(true, taken)) << "touch did not make every name";
        ASSERT_TRUE(Exists(taken + "ZN0000.ins") && Exists(taken + "ZN9999.ins"));
    }
    CrtRandom random(99);
    char name[MAX_PATH] = "x";
    EXPECT_FALSE(MakeWorkFolderNameFrom(random, taken.c_str(), name));
    if (!unixFolder.empty() && StartUnixCommand("/bin/rm -rf \"" + UnixName(taken) + "\""))
        WaitUntil(false, taken);
}
} // namespace
