// The hand-off to the installer against Wine's real processes, registry and file system: the installer
// launch with the setp.exe double, the helper placement, and the layout direction of the installed product.
#include "DebugCapture.h"
#include "WinTestSupport.h"
#include "env/LayoutDirection.h"
#include "handoff/HelperPlacement.h"
#include "handoff/InstallerLaunch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace wintest;

namespace
{
// Expected texts go through here because the double's records and the debug output are compared as
// UTF-8.
std::string Utf8(const std::wstring& text)
{
    // Length -1 makes the count include the terminating NUL, which the resize then drops: "Café"
    // needs 6 bytes, and 5 are kept.
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], cb, nullptr, nullptr);
    out.resize(size_t(cb - 1));
    return out;
}

// The default code page is the one the ...A calls use, so a narrow path and its Wide() form name
// the same file.
std::wstring Wide(const std::string& text, UINT uCodePage = CP_ACP)
{
    int cch = MultiByteToWideChar(uCodePage, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(size_t(cch), L'\0');
    MultiByteToWideChar(uCodePage, 0, text.c_str(), -1, &out[0], cch);
    out.resize(size_t(cch - 1));
    return out;
}

// In a child started by RunCopyOfSelf this is the copy's path, so folders derived from it follow
// the copy.
std::wstring OwnPath()
{
    wchar_t sz[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, sz, MAX_PATH);
    return sz;
}

// Keeps the trailing backslash so that a file name can be appended directly: "C:\Kit\a.exe" gives
// "C:\Kit\". Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring FolderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Matches the form in which a process reports its current folder. The length test spares a drive
// root: "C:\" has 3 characters and stays whole, since "C:" alone would mean the drive's current
// folder.
std::wstring WithoutTrailingBackslash(std::wstring path)
{
    if (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// The test doubles lie beside this program.
std::wstring Double(const wchar_t* pszName)
{
    return FolderOf(OwnPath()) + pszName;
}

// Changes this process's own environment; a child started without an environment block of its own
// inherits it, which is how settings reach the doubles and the copies.
void SetEnv(const char* pszName, const std::string& value)
{
    SetEnvironmentVariableA(pszName, value.c_str());
}

// What the setp.exe double recorded of its last start.
struct SetpRecord
{
    // A repeated key overwrites these three, while each "file" line adds an entry to files.
    std::string cmdline, cwd, exe;
    std::vector<std::string> files;
};

// A record counts only with its "end=1" line, so one cut short reads as no record. On failure
// *pRecord is left as it was.
bool ReadRecord(const std::string& path, SetpRecord* pRecord)
{
    std::string text;
    if (!wintest::ReadFile(path, &text) || text.find("end=1\n") == std::string::npos)
        return false;
    *pRecord = SetpRecord();
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Splits at the first '=', so a value may hold more of them: "cmdline=X /ZNPATH=C:\A"
        // gives the key "cmdline" and the value "X /ZNPATH=C:\A".
        std::string key = line.substr(0, line.find('=')), value = line.substr(line.find('=') + 1);
        if (key == "cmdline")
            pRecord->cmdline = value;
        else if (key == "cwd")
            pRecord->cwd = value;
        else if (key == "exe")
            pRecord->exe = value;
        else if (key == "file")
            pRecord->files.push_back(value);
    }
    return true;
}

// A working folder holding the setp.exe double, and the record the double writes; the installer's exit code
// comes from ZN_SETP_EXIT.
class InstallerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_work = m_scratch.Path() + "ZN0417.ins\\";
        CreateDirectoryA(m_work.c_str(), nullptr);
        // A failure here ends SetUp and keeps the test body from running; TearDown still runs.
        ASSERT_TRUE(
            CopyFileW(Double(L"zn_setp_double.exe").c_str(), Wide(m_work + "setp.exe").c_str(), FALSE));
        // Kept beside the working folder, not in it, so that recording does not alter the folder
        // under test.
        m_record = m_scratch.Path() + "record.txt";
        SetEnv("ZN_SETP_RECORD", m_record);
        SetEnv("ZN_SETP_EXIT", "0");
        m_dwExitCode = 0;
    }
    // The variables belong to the whole process and would otherwise reach later tests and the
    // children they start.
    void TearDown() override
    {
        SetEnvironmentVariableA("ZN_SETP_RECORD", nullptr);
        SetEnvironmentVariableA("ZN_SETP_EXIT", nullptr);
    }
    // Starts the installer once and checks the result against bExpected. The old record is deleted
    // first, so one found afterwards comes from this start. With bExpected FALSE a record must not
    // appear either, which shows that no installer ran; the returned record is then empty. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    SetpRecord Launch(int nMode, const char* pszZNPath, const char* pszParam, BOOL bExpected = TRUE)
    {
        DeleteFileA(m_record.c_str());
        EXPECT_EQ(CallTheInstaller(m_work.c_str(), nMode, pszZNPath, pszParam, &m_dwExitCode), bExpected);
        SetpRecord record;
        EXPECT_EQ(ReadRecord(m_record, &record), bExpected != FALSE);
        return record;
    }
    // The launch puts the program's path on the command line in its short form and without quotes,
    // so the expected lines are built from the same form. Where a volume keeps no short names,
    // Windows gives back the long one.
    static std::string ShortOwnPath()
    {
        wchar_t sz[MAX_PATH] = {};
        GetShortPathNameW(OwnPath().c_str(), sz, MAX_PATH);
        return Utf8(sz);
    }

    ScratchFolder m_scratch;
    // m_work ends in a backslash, since file names are appended to it directly. A test may point
    // it at another folder before it calls Launch.
    std::string m_work, m_record;
    // The installer's exit code as the launch hands it back; 0 until one was read.
    DWORD m_dwExitCode = 0;
};

// Runs a copy of this program from the given folder with one test of the "Child" group; its exit code.
DWORD RunCopyOfSelf(const std::wstring& folder, const wchar_t* pszTest)
{
    std::wstring exe = folder + L"win_handoff_tests.exe";
    if (!CopyFileW(OwnPath().c_str(), exe.c_str(), FALSE))
        return DWORD(-1);
    // The path is quoted because the folder names used here contain spaces.
    std::wstring commandLine = L"\"" + exe + L"\" --gtest_filter=Child." + pszTest;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
    // constant. The null environment lets the child inherit variables such as ZN_CHILD_WORK, and
    // the copy's folder becomes its current folder.
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &si, &pi))
        return DWORD(-1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Stays at -1, which no caller takes for success, if the exit code cannot be read.
    DWORD dwExitCode = DWORD(-1);
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Possible only after the wait above, as Windows does not delete the file of a running
    // program.
    DeleteFileW(exe.c_str());
    return dwExitCode;
}

// A folder made with the wide API (a name outside the ANSI code page), removed with its files afterwards.
class WideFolder
{
public:
    WideFolder(const ScratchFolder& parent, const wchar_t* pszName)
        : m_path(Wide(parent.Path()) + pszName + L"\\")
    {
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~WideFolder()
    {
        WIN32_FIND_DATAW entry;
        HANDLE hFind = FindFirstFileW((m_path + L"*").c_str(), &entry);
        if (hFind != INVALID_HANDLE_VALUE)
        {
            // The search also yields "." and "..", on which DeleteFileW merely fails. Subfolders
            // are not removed, so a test must put nothing but files here.
            do
                DeleteFileW((m_path + entry.cFileName).c_str());
            while (FindNextFileW(hFind, &entry));
            // Closed before the folder is removed, because an open search keeps the folder in use.
            FindClose(hFind);
        }
        RemoveDirectoryW(m_path.c_str());
    }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\coreapp.exe";

// The product's App Paths entry for the time of a test.
class AppPathsEntry
{
public:
    explicit AppPathsEntry(const std::wstring& path)
    {
        HKEY hKey = nullptr;
        // The 32-bit registry view is named explicitly, so the key is the same whatever the
        // bitness of this program. Remove must name the same view to find it.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            &hKey, nullptr) == ERROR_SUCCESS)
        {
            // The size is in bytes and includes the terminating NUL: the 5 characters of "C:\P\"
            // give 12 bytes.
            RegSetValueExW(hKey, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           DWORD((path.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(hKey);
        }
    }
    // All entries share one key, so two must not be alive at once: the first to go would remove
    // the other's value too.
    ~AppPathsEntry() { Remove(); }
    // Static, so that a test can also clear an entry it did not make before checking the case
    // without one.
    static void Remove() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY, 0); }
};

// Lowest byte first: 0x8000 becomes 00 80 00 00. The string must already reach at least 4 bytes
// past the offset.
void PutLe32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char(value >> (8 * i));
}

// setupcfg.dat with the given layout flags; a damaged one fails its checksum.
std::string SetupCfg(uint32_t dwLayoutFlags, bool bDamaged = false)
{
    // An 8-byte header, the record, then 16 further bytes that the checksum covers as well.
    std::string bytes = PatternBytes(8 + sizeof(SetupConfigRecord) + 16, dwLayoutFlags);
    // The flags' offset counts from the start of the record, hence the 8 added for the header.
    PutLe32(bytes, 8 + 2628, dwLayoutFlags);
    // Must follow the flags, as the checksum covers everything from byte 8 on. It starts from
    // 0xFFFFFFFF and is stored inverted at offset 4.
    PutLe32(bytes, 4,
            ~UpdateSetupCfgCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(bytes.data()) + 8,
                               bytes.size() - 8));
    // Flips a single bit inside the covered range after the checksum was stored, so the two no
    // longer agree.
    if (bDamaged)
        bytes[40] ^= 0x10;
    return bytes;
}

// Takes a wide path because some of the folders have names the ANSI calls cannot express.
void WriteWide(const std::wstring& path, const std::string& bytes)
{
    HANDLE hFile =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD cb = 0;
    ::WriteFile(hFile, bytes.data(), DWORD(bytes.size()), &cb, nullptr);
    CloseHandle(hFile);
}
} // namespace

// ---- installer launch -----------------------------------------------------------------------------------

TEST_F(InstallerFixture, PassesTheInstallersExitCodeOnInFull)
{
    // The last value has its top bit set and goes to the double as "2147483653"; a launch that
    // narrowed the code or treated it as a signed number on the way would show here.
    for (unsigned uCode : {0u, 1603u, 3010u, 0x80000005u})
    {
        SetEnv("ZN_SETP_EXIT", std::to_string(uCode));
        SetpRecord record = Launch(0, "", "");
        EXPECT_EQ(unsigned(m_dwExitCode), uCode);
        EXPECT_EQ(record.cmdline, m_work + "setp.exe " + ShortOwnPath() + " /STANDARD");
        // The installer runs in the bootstrapper's own folder, not in the working folder.
        EXPECT_EQ(record.cwd, Utf8(WithoutTrailingBackslash(FolderOf(OwnPath()))));
        EXPECT_EQ(record.exe, m_work + "setp.exe");
    }
}

// Of the modes tried, 1 gives /SILENT and the others /STANDARD. A folder follows the switch
// without quotes, even with a space in it. In the last row a non-empty pszParam takes the place of
// both the switch and the folder.
TEST_F(InstallerFixture, ComposesTheModeSwitchAndTheHandOffValues)
{
    std::string own = m_work + "setp.exe " + ShortOwnPath();
    struct
    {
        int nMode;
        const char* pszZNPath;
        const char* pszParam;
        const char* pszTail;
    } cases[] = {
        {1, "", "", " /SILENT"},
        {2, "", "", " /STANDARD"},
        {-128, "", "", " /STANDARD"},
        {0, "C:\\Some Dir", "", " /STANDARD C:\\Some Dir"},
        {1, "C:\\Some Dir", "", " /SILENT C:\\Some Dir"},
        {0, "C:\\A", "X /ZNPATH=C:\\A", " X /ZNPATH=C:\\A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Launch(c.nMode, c.pszZNPath, c.pszParam).cmdline, own + c.pszTail) << c.nMode << c.pszParam;
}

TEST_F(InstallerFixture, HandsOverLongValuesWholeAndRefusesALineTheStartCannotTake)
{
    std::string value(20000, 'Z');
    // The end marker shows that the tail arrived too.
    value += "END";
    EXPECT_EQ(Launch(0, "", value.c_str()).cmdline, m_work + "setp.exe " + ShortOwnPath() + " " + value);
    EXPECT_EQ(m_dwExitCode, 0u);

    // Beyond what the process start takes: no installer, no cut line, no exit code.
    SetEnv("ZN_SETP_EXIT", "3010");
    // Windows limits a command line to 32767 characters including its NUL; this value alone
    // reaches that before the program's path is added.
    std::string tooLong(32767, 'Z');
    DebugCapture debug;
    Launch(0, tooLong.c_str(), "", FALSE);
    // Had an installer run, its 3010 would show here.
    EXPECT_EQ(m_dwExitCode, 0u);
    EXPECT_TRUE(debug.Said("CallTheInstaller::Failed CreateProcess()"));
}

TEST_F(InstallerFixture, AMissingInstallerIsAFailedStart)
{
    SetEnv("ZN_SETP_EXIT", "3010");
    DeleteFileA((m_work + "setp.exe").c_str());
    DebugCapture debug;
    Launch(0, "", "", FALSE);
    EXPECT_EQ(m_dwExitCode, 0u);
    // The log gives the command line first, then the folder to run in, here with its trailing
    // backslash, then the failure. Error 2 is Windows' code for a file not found.
    EXPECT_TRUE(
        debug.SaidInOrder({m_work + "setp.exe " + ShortOwnPath() + " /STANDARD", Utf8(FolderOf(OwnPath())),
                           "CallTheInstaller::Failed CreateProcess()", "Error : 2"}));
}

TEST_F(InstallerFixture, StartsFromAWorkingFolderWithAnAccentedName)
{
    std::string work = m_scratch.Path() + "Caf\xe9 Setup\\"; // ANSI, as the temp folder path arrives
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA((m_work + "setp.exe").c_str(), (work + "setp.exe").c_str(), FALSE));
    // Launch reads m_work, so from here on it starts the copy in the accented folder.
    m_work = work;
    SetEnv("ZN_SETP_EXIT", "1603");
    SetpRecord record = Launch(0, "", "");
    EXPECT_EQ(record.exe, Utf8(Wide(work)) + "setp.exe");
    // The single ANSI byte E9 must come back as the UTF-8 pair C3 A9, which proves the name was
    // converted and not replaced by a substitute character.
    EXPECT_NE(record.exe.find("Caf\xc3\xa9 Setup"), std::string::npos);
    EXPECT_EQ(m_dwExitCode, 1603u);
}

// The installer runs in the bootstrapper's folder, whatever that folder is called.
TEST_F(InstallerFixture, RunsTheInstallerInTheFolderOfABootstrapperWithANonAsciiName)
{
    for (const wchar_t* pszName : {L"Caf\u00e9 Setup", L"\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7 Kit"})
    {
        WideFolder folder(m_scratch, pszName);
        SetEnv("ZN_CHILD_WORK", m_work);
        // The loop runs twice, and the first round's record would otherwise pass for the second's.
        DeleteFileA(m_record.c_str());
        // A skipped child also exits with 0, so it is the fresh record read below that shows the
        // installer ran.
        EXPECT_EQ(RunCopyOfSelf(folder.Path(), L"LaunchesTheInstaller"), 0u);
        // Cleared before the assertion below, which can leave the function; with the variable
        // still set, the Child test would no longer skip in an ordinary run.
        SetEnvironmentVariableA("ZN_CHILD_WORK", nullptr);
        SetpRecord record;
        ASSERT_TRUE(ReadRecord(m_record, &record)) << Utf8(pszName);
        EXPECT_EQ(record.cwd, Utf8(WithoutTrailingBackslash(folder.Path())));
    }
}

// Meant for the copy that RunCopyOfSelf starts, where the bootstrapper's folder is the specially
// named one. An ordinary run of the whole program reaches it too and skips it, as the variable is
// not set.
TEST(Child, LaunchesTheInstaller)
{
    char szWork[MAX_PATH] = {};
    if (GetEnvironmentVariableA("ZN_CHILD_WORK", szWork, MAX_PATH) == 0)
        GTEST_SKIP() << "run by another test";
    DWORD dwExitCode = 0;
    EXPECT_TRUE(CallTheInstaller(szWork, 0, "", "", &dwExitCode));
}

// ---- helper placement -----------------------------------------------------------------------------------

class HelperFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_work = m_scratch.Path() + "ZN0001.ins\\";
        CreateDirectoryA(m_work.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(Double(L"zn_zndeltmp_double.exe").c_str(),
                              Wide(m_work + "ZNDELTMP.EXE").c_str(), FALSE));
        // The helper's bytes are kept for comparison with what is later found at m_target, in the
        // folder above.
        ASSERT_TRUE(wintest::ReadFile(m_work + "ZNDELTMP.EXE", &m_helper));
        m_target = m_scratch.Path() + "ZNDELTMP.EXE";
    }
    std::string Placed()
    {
        std::string bytes = "<missing>";
        wintest::ReadFile(m_target, &bytes);
        return bytes;
    }

    ScratchFolder m_scratch;
    std::string m_work, m_target, m_helper;
};

TEST_F(HelperFixture, CopiesTheHelperIntoTheFolderAboveAndReplacesAnOlderCopy)
{
    DebugCapture debug;
    EXPECT_TRUE(MoveFileAndAddDelTmpExeEntryToRunOnce(m_work.c_str()));
    // Compares the whole list, so a further debug line on the successful path fails the test.
    EXPECT_EQ(debug.Texts(),
              (std::vector<std::string>{"Start MoveFileAndAddDelTmpExeEntryToRunOnce(): " + m_work,
                                        "MoveFileAndAddDelTmpExeEntryToRunOnce:: EXIT"}));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
    EXPECT_TRUE(Placed() == m_helper);
    EXPECT_TRUE(Exists(m_work + "ZNDELTMP.EXE")) << "a copy, not a move";

    // Writing over the old file without shortening it would leave a tail of 'o' bytes, and the
    // comparison would fail.
    wintest::WriteFile(m_target, std::string(300000, 'o')); // left by an earlier run, longer than the helper
    EXPECT_TRUE(MoveFileAndAddDelTmpExeEntryToRunOnce(m_work.c_str()));
    EXPECT_TRUE(Placed() == m_helper);

    // Nothing else is left beside it.
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE hFind = FindFirstFileA((m_scratch.Path() + "*").c_str(), &entry);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    do
        names.push_back(entry.cFileName);
    while (FindNextFileA(hFind, &entry));
    FindClose(hFind);
    // The order of a folder search depends on the file system, so the names are sorted before
    // comparing. A temporary file left by the copy would appear as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "ZN0001.ins", "ZNDELTMP.EXE"}));
}

TEST_F(HelperFixture, FailsWithoutTheHelperOrAFolderAbove)
{
    DeleteFileA((m_work + "ZNDELTMP.EXE").c_str());
    DebugCapture debug;
    EXPECT_FALSE(MoveFileAndAddDelTmpExeEntryToRunOnce(m_work.c_str()));
    EXPECT_FALSE(Exists(m_target));
    EXPECT_TRUE(debug.Said("MoveFileAndAddDelTmpExeEntryToRunOnce::CopyFail FAIL: " + m_work +
                           "ZNDELTMP.EXE and " + m_target));
    // The only backslash is the trailing one, so there is no folder above to take from the path.
    EXPECT_FALSE(MoveFileAndAddDelTmpExeEntryToRunOnce("ZN0001.ins\\"));
    EXPECT_TRUE(debug.Said("MoveFileAndAddDelTmpExeEntryToRunOnce:: pChar == NULL"));
    EXPECT_FALSE(MoveFileAndAddDelTmpExeEntryToRunOnce(""));
    EXPECT_FALSE(MoveFileAndAddDelTmpExeEntryToRunOnce(nullptr));
}

TEST_F(HelperFixture, NeverWritesThroughALinkPlantedUnderItsName)
{
    ScratchFolder elsewhere;
    std::string victim = elsewhere.Path() + "victim.dll";
    const std::string original = "victim's own bytes";

    wintest::WriteFile(victim, original);
    // A hard link is a second name for the same data, so opening the target and writing would
    // change the victim as well. The placement has to put a new file under the name. Hard links
    // cannot cross volumes, so both scratch folders must be on the same one.
    ASSERT_TRUE(CreateHardLinkA(m_target.c_str(), victim.c_str(), nullptr));
    EXPECT_TRUE(MoveFileAndAddDelTmpExeEntryToRunOnce(m_work.c_str()));
    EXPECT_TRUE(Placed() == m_helper);
    std::string bytes;
    ASSERT_TRUE(wintest::ReadFile(victim, &bytes));
    EXPECT_EQ(bytes, original) << "written through a hard link";

    // The name must be free again before a link can be created under it.
    DeleteFileA(m_target.c_str());
    // Creating a symbolic link may need a privilege the account lacks. The hard link part has
    // already been checked by then.
    if (!CreateSymbolicLinkA(m_target.c_str(), victim.c_str(), 0))
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << "); the e2e tier plants one";
    EXPECT_TRUE(MoveFileAndAddDelTmpExeEntryToRunOnce(m_work.c_str()));
    EXPECT_TRUE(Placed() == m_helper);
    ASSERT_TRUE(wintest::ReadFile(victim, &bytes));
    EXPECT_EQ(bytes, original) << "written through a symbolic link";
}

// ---- layout direction -----------------------------------------------------------------------------------

TEST(IsRightToLeftLayout, FollowsTheLayoutFlagOfTheProductsSetupFile)
{
    ScratchFolder product;
    AppPathsEntry entry(Wide(product.Path()));
    std::string file = product.Path() + "setupcfg.dat";
    EXPECT_FALSE(IsRightToLeftLayout()) << "no file";
    // The right-to-left flag is set here, so the answer can only be FALSE because the damaged file
    // is refused.
    wintest::WriteFile(file, SetupCfg(0x8000, true));
    EXPECT_FALSE(IsRightToLeftLayout()) << "a damaged file";
    // Sets all the lower bits but not 0x8000, so a test for any flag instead of that one would
    // fail.
    wintest::WriteFile(file, SetupCfg(0x7FFF));
    EXPECT_FALSE(IsRightToLeftLayout());
    EXPECT_EQ(InstallerErrorBoxType(), UINT(MB_ICONERROR));
    wintest::WriteFile(file, SetupCfg(0x8000));
    EXPECT_TRUE(IsRightToLeftLayout());
    EXPECT_EQ(InstallerErrorBoxType(), UINT(MB_ICONERROR | MB_RTLREADING | MB_RIGHT));
    // One byte less than the header and the record together.
    wintest::WriteFile(file, SetupCfg(0x8000).substr(0, 8 + sizeof(SetupConfigRecord) - 1));
    EXPECT_FALSE(IsRightToLeftLayout()) << "too short for its record";

    SetupConfigRecord record;
    // An arbitrary start value, so the check below shows that the call itself stores the error.
    DWORD dwError = 12345;
    EXPECT_FALSE(ReadSetupCfgInfo((product.Path() + "missing.dat").c_str(), &record, &dwError));
    EXPECT_EQ(dwError, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(ReadSetupCfgInfo(nullptr, &record, &dwError));
}

TEST(CFGetProductPath, GivesTheRegisteredFolderInTheSpellingOfTheExecutablesFolder)
{
    AppPathsEntry::Remove();
    char sz[MAX_PATH] = {};
    EXPECT_FALSE(CFGetProductPath(sz, MAX_PATH)) << "no entry";

    ScratchFolder product;
    {
        AppPathsEntry entry(Wide(product.Path()));
        ASSERT_TRUE(CFGetProductPath(sz, MAX_PATH));
        EXPECT_EQ(std::string(sz), Utf8(Wide(product.Path())));
        EXPECT_FALSE(CFGetProductPath(sz, 4)) << "does not fit";
        EXPECT_FALSE(CFGetProductPath(nullptr, MAX_PATH));
    }
    std::wstring ownFolder = FolderOf(OwnPath());
    std::wstring otherCase = ownFolder;
    CharUpperW(&otherCase[0]);
    // If the folder were already in capitals, both spellings would be equal and the next check
    // would prove nothing.
    ASSERT_NE(otherCase, ownFolder);
    {
        AppPathsEntry entry(otherCase);
        ASSERT_TRUE(CFGetProductPath(sz, MAX_PATH));
        // The entry differs from the executable's folder only in case, and the result takes the
        // executable's spelling, not the registered one.
        EXPECT_EQ(std::string(sz), Utf8(ownFolder));
    }
    // Used as stored: without a trailing backslash, the file name is joined on directly and not found.
    ScratchFolder elsewhere;
    // For a product in "C:\T\P" the joined name is "C:\T\Psetupcfg.dat". That file has the flag
    // clear while the one inside the folder has it set, so FALSE shows that the inner file was not
    // used.
    std::wstring bare = WithoutTrailingBackslash(Wide(product.Path()));
    WriteWide(bare + L"setupcfg.dat", SetupCfg(0x7FFF)); // a sibling file with that joined name
    WriteWide(Wide(product.Path()) + L"setupcfg.dat", SetupCfg(0x8000));
    AppPathsEntry entry(bare);
    EXPECT_FALSE(IsRightToLeftLayout());
    // It lies beside the product's folder, not in it, so the test removes it itself.
    DeleteFileW((bare + L"setupcfg.dat").c_str());
}

// Without a product entry, setupcfg.dat is read beside the executable, in a folder of any name.
TEST(IsRightToLeftLayout, ReadsTheFileBesideTheExecutableWithoutAProductEntry)
{
    AppPathsEntry::Remove();
    ScratchFolder scratch;
    for (const wchar_t* pszName : {L"Plain", L"Caf\u00e9 Setup", L"\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7"})
    {
        WideFolder folder(scratch, pszName);
        WriteWide(folder.Path() + L"setupcfg.dat", SetupCfg(0x8000));
        // The check has to run in a copy, because the folder searched is that of the running
        // executable.
        EXPECT_EQ(RunCopyOfSelf(folder.Path(), L"SeesARightToLeftLayout"), 0u) << Utf8(pszName);
    }
}

TEST(Child, SeesARightToLeftLayout)
{
    // The path comes back as UTF-8, where one Japanese character takes 3 bytes, so it can need
    // more than MAX_PATH bytes.
    char sz[4 * MAX_PATH] = {};
    ASSERT_TRUE(CFGetModulePath(sz, sizeof(sz)));
    // The path tells the copy in a scratch folder from the program in its usual place, where no
    // such setupcfg.dat was prepared.
    if (std::string(sz).find("zntest_") == std::string::npos)
        GTEST_SKIP() << "run by another test";
    EXPECT_EQ(std::string(sz), Utf8(FolderOf(OwnPath())));
    EXPECT_TRUE(IsRightToLeftLayout());
}
