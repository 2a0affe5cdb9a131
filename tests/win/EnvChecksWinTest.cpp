// The environment checks against Wine's real version services, WMI, registry and file system.
#include "WinTestSupport.h"
#include "env/DllGuard.h"
#include "env/DllGuardPaths.h"
#include "env/InstalledUpdates.h"
#include "env/LaunchHygiene.h"
#include "env/WindowsVersion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Sets the Windows version the prefix reports to processes started afterwards; the shared environment
// reports Windows 10. Each test starts from it (a test killed earlier may have left another version behind)
// and puts it back.
class PrefixVersion : public testing::Test
{
protected:
    // The argument is appended unquoted, so it has to be one word that winecfg takes after /v,
    // such as win81. The setting outlives this process, which is why the fixture sets win10 on
    // both sides of a test.
    static void SetVersion(const char* pszVersion)
    {
        wintest::RunAndRead(std::string("winecfg.exe /v ") + pszVersion);
    }
    void SetUp() override { SetVersion("win10"); }
    void TearDown() override { SetVersion("win10"); }

    // Starts zn_osversion.exe as a fresh process, because a version set during the run shows up in
    // processes started later, not in this one. Its output is read as key=value lines:
    // "version=6.2.9200" becomes values["version"] == "6.2.9200".
    static std::map<std::string, std::string> Probe()
    {
        std::map<std::string, std::string> values;
        // The quotes keep a build folder with spaces in one argument. BuildFolder() must end in a
        // separator, as none is added here.
        std::string out = wintest::RunAndRead("\"" + wintest::BuildFolder() + "zn_osversion.exe\"");
        size_t pos = 0;
        while (pos < out.size())
        {
            // A last line without a newline still counts: end is npos, the substring runs to the
            // end of the text, and pos is then set to out.size(), which ends the loop.
            size_t end = out.find('\n', pos);
            std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The first '=' splits the line, so a value may itself contain one. Lines without '='
            // are skipped, and a repeated key keeps its last value.
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
            pos = end == std::string::npos ? out.size() : end + 1;
        }
        return values;
    }
};

TEST_F(PrefixVersion, ServicesAgreeWithTheVersionSet)
{
    // One row per setting, with the probe's answers held as the text it prints. The second part of
    // pszAtLeast8 flips between 6.1 and 6.2, so the win7 and win8 rows pin both sides of that
    // limit.
    struct Case
    {
        const char* pszSetting;
        const char* pszVersion;
        const char* pszAtLeast8;
        DWORD dwCode;
    } cases[] = {
        {"win7", "6.1.7601", "1,0", ZN_WINDOWS_7_64},
        {"win8", "6.2.9200", "1,1", ZN_WINDOWS_8_64}, // the first version let through
        {"win81", "6.3.9600", "1,1", ZN_WINDOWS_8_1_64},
        {"win10", "10.0.18362", "1,1", ZN_WINDOWS_10_64},
    };
    for (const Case& c : cases)
    {
        SetVersion(c.pszSetting);
        // A key the probe did not print reads as an empty string through operator[], so a failed
        // or shortened run shows up as failed expectations naming the setting.
        auto values = Probe();
        EXPECT_EQ(values["query"], "1") << c.pszSetting;
        EXPECT_EQ(values["size"], "284") << c.pszSetting;
        EXPECT_EQ(values["version"], c.pszVersion) << c.pszSetting;
        EXPECT_EQ(values["platform"], "2") << c.pszSetting;
        EXPECT_EQ(values["type"], "1") << c.pszSetting;
        EXPECT_EQ(values["atleast8"], c.pszAtLeast8) << c.pszSetting;
        EXPECT_EQ(values["code"], std::to_string(c.dwCode)) << c.pszSetting;
        EXPECT_EQ(values["is64"], "1") << c.pszSetting; // the x86_64 machine
    }
}

TEST(WindowsVersion, NullArgumentsAreRefused)
{
    EXPECT_FALSE(QueryOSVersionInfo(nullptr));
    EXPECT_FALSE(IsAtLeastWindows8(nullptr));
}

// Wine's Win32_QuickFixEngineering lists exactly one update, KB1234567.
TEST(InstalledUpdates, AsksWmi)
{
    const char* const apszMissing[] = {"KB2919355"};
    EXPECT_FALSE(IsKBApplied(0, apszMissing, 1));
    const char* const apszInstalled[] = {"KB1234567"};
    EXPECT_TRUE(IsKBApplied(0, apszInstalled, 1));
    const char* const apszOneOfTwo[] = {"KB1234567", "KB2919355"};
    // The listed updates must all be installed: KB1234567 is found, KB2919355 is not, and the
    // answer is false.
    EXPECT_FALSE(IsKBApplied(0, apszOneOfTwo, 2));
    // Each listed name is looked for on its own and letter case is ignored. One installed update
    // therefore satisfies both entries, where counting matching updates against a count of 2 would
    // give 1 and fail.
    const char* const apszSameTwice[] = {"KB1234567", "kb1234567"};
    EXPECT_TRUE(IsKBApplied(0, apszSameTwice, 2));
}

// Stands in for the COM string allocator and fails each time, returning null as SysAllocString
// does when memory runs out.
BSTR WINAPI RefuseComString(const OLECHAR*)
{
    return nullptr;
}

TEST(InstalledUpdates, QueryThatCannotBeMadeCountsAsMissingAndLeavesComAsFound)
{
    // The replacement stays in force until it is reset with nullptr below. The reset has to come
    // before the last check of this test, which needs a working query.
    SetComStringAllocator(RefuseComString);
    const char* const apszInstalled[] = {"KB1234567"};
    EXPECT_FALSE(IsKBApplied(0, apszInstalled, 1));
    SetComStringAllocator(nullptr);
    // COM was uninitialised again: this thread can now join a single-threaded apartment.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK matters here, not just success: S_FALSE would mean COM was still initialised on this
    // thread, and RPC_E_CHANGED_MODE that it was still in the multithreaded mode.
    EXPECT_EQ(hr, S_OK);
    // A failed CoInitializeEx must not be balanced. After a successful one the apartment has to be
    // left again before the next IsKBApplied call, which fails on a thread in this mode.
    if (SUCCEEDED(hr))
        CoUninitialize();
    // The same question now gets true, so the false above came from the refused string and not
    // from the update being absent.
    EXPECT_TRUE(IsKBApplied(0, apszInstalled, 1));
}

TEST(InstalledUpdates, ComInAnotherModeOnTheThreadIsAFailure)
{
    // S_OK also requires that earlier tests left no COM initialisation on this thread. With the
    // apartment in place, even the installed update is reported as missing.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    const char* const apszInstalled[] = {"KB1234567"};
    EXPECT_FALSE(IsKBApplied(0, apszInstalled, 1));
    CoUninitialize();
}

// ---- launch hygiene
// ----------------------------------------------------------------------------------------
// The entries are written in the 32-bit registry view: the shipped 32-bit build clears them there, and so
// must this one.
constexpr const char* kOptions =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
// Relative to a root key, since the test uses the same path under HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE.
constexpr const char* kLayers = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// Any failure to open counts as absent, not just a missing key. The view flag must match the one
// used by the writing helpers, or the lookup could land in the other registry view.
bool KeyExists(HKEY hRoot, const std::string& key)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// Creates the key with any missing parents, or opens an existing one and keeps its other values. A
// failed ASSERT returns from this helper alone; the calling test is marked failed but runs on.
void SetString(HKEY hRoot, const std::string& key, const std::string& name, const std::string& data)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &hKey,
                              nullptr),
              0);
    // The size of a REG_SZ value includes the terminating zero, hence the + 1.
    ASSERT_EQ(RegSetValueExA(hKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             DWORD(data.size() + 1)),
              0);
    RegCloseKey(hKey);
}

void SetDword(HKEY hRoot, const std::string& key, const std::string& name, DWORD dwValue)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &hKey, nullptr),
              0);
    ASSERT_EQ(RegSetValueExA(hKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4),
              0);
    RegCloseKey(hKey);
}

bool ValueExists(HKEY hRoot, const std::string& key, const std::string& name)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &hKey) != ERROR_SUCCESS)
        return false;
    // With no type, data or size pointer the query asks just whether the value is there, so it
    // works for strings and DWORDs alike.
    bool bExists = RegQueryValueExA(hKey, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return bExists;
}

// A missing key or value is passed over silently, so this can serve as cleanup whatever state the
// test left.
void DeleteValue(HKEY hRoot, const std::string& key, const std::string& name)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &hKey) == ERROR_SUCCESS)
    {
        RegDeleteValueA(hKey, name.c_str());
        RegCloseKey(hKey);
    }
}

TEST(LaunchHygiene, DebuggerEntryGoesWithEveryValueInIt)
{
    const std::string entry = std::string(kOptions) + "\\setp.exe";
    SetString(HKEY_LOCAL_MACHINE, entry, "Debugger", "C:\\windows\\system32\\notepad.exe");
    SetDword(HKEY_LOCAL_MACHINE, entry, "GlobalFlag", 0x200);
    // RegDeleteKeyExA refuses a key that has subkeys, so the entry can disappear only if the
    // removal takes this nested key along.
    SetString(HKEY_LOCAL_MACHINE, entry + "\\Nested", "x", "y");
    const std::string other = std::string(kOptions) + "\\other.exe";
    SetString(HKEY_LOCAL_MACHINE, other, "Debugger", "C:\\windows\\system32\\notepad.exe");

    RemoveInstallerDebugger();
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, other, "Debugger")); // another program's entry stays

    // Without a debugger value the entry is left exactly as it is.
    SetDword(HKEY_LOCAL_MACHINE, entry, "GlobalFlag", 0x200);
    // The entry was removed above and has just been created again with GlobalFlag alone. This run
    // shows that the Debugger value decides whether the entry is deleted.
    RemoveInstallerDebugger();
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, entry, "GlobalFlag"));

    RemoveInstallerDebugger(); // nothing to do is no failure either
    // Cleanup in the same 32-bit view. The plain delete is enough because neither key has a subkey
    // at this point.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, entry.c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, other.c_str(), KEY_WOW64_32KEY, 0);
}

TEST(LaunchHygiene, EveryLayersValueForTheInstallerGoesInBothRoots)
{
    // Wine enumerates values sorted by name: the two C:\Dup entries come one right after the other, and the
    // over-long name comes right before a matching one.
    const std::string longName = "C:\\" + std::string(300, 'L') + "\\other.exe";
    // The last path component decides, in any letter case, and a bare file name without a folder
    // matches too.
    const std::vector<std::string> removed = {"C:\\Dup1\\setp.exe", "C:\\Dup2\\SETP.EXE", "C:\\M\\setp.exe",
                                              "setp.exe", "C:\\Temp\\SeTp.ExE"};
    // Near misses: a longer extension, a name that merely ends in setp.exe, and a folder called
    // setp.exe. longName has 3 + 300 + 10 = 313 characters, more than MAX_PATH, and must not stop
    // the enumeration before the matching C:\M entry that follows it.
    const std::vector<std::string> kept = {longName, "C:\\Temp\\setp.exe.bak", "C:\\Temp\\mysetp.exe",
                                           "C:\\setp.exe\\other.exe", "C:\\Temp\\other.exe"};
    for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (const auto* pNames : {&removed, &kept})
            for (const std::string& name : *pNames)
                SetString(hRoot, kLayers, name, "~ WIN7RTM");

    RemoveInstallerCompatLayers();

    for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        const char* pszRoot = hRoot == HKEY_CURRENT_USER ? "HKCU " : "HKLM ";
        for (const std::string& name : removed)
            EXPECT_FALSE(ValueExists(hRoot, kLayers, name)) << pszRoot << name;
        for (const std::string& name : kept)
        {
            EXPECT_TRUE(ValueExists(hRoot, kLayers, name)) << pszRoot << name.substr(0, 40);
            // The kept values are deleted by the test itself, so they do not stay in the registry
            // for later runs.
            DeleteValue(hRoot, kLayers, name);
        }
    }
}

// ---- the DLL planting guard, on the folder it holds -------------------------------------------------------
bool FileExists(const std::string& path)
{
    // True for folders as well as files; any failure to read the attributes counts as absent.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The fixed content lets a test tell a planted file from one that was already at the rename
// target.
void Plant(const std::string& path)
{
    wintest::WriteFile(path, "planted");
}

std::wstring Wide(const std::string& text)
{
    // Widens character by character without a code page, so it is right for ASCII paths only.
    return std::wstring(text.begin(), text.end());
}

// Matches case-sensitively, so the name must be spelled as in kGuardedDlls. A name not in the
// table gives kGuardedDllCount, one past the last index.
size_t GuardIndex(const wchar_t* pszName)
{
    for (size_t i = 0; i < kGuardedDllCount; ++i)
        if (wcscmp(kGuardedDlls[i], pszName) == 0)
            return i;
    return kGuardedDllCount;
}

HANDLE OpenFolder(const std::string& folder, DWORD dwShare)
{
    // CreateFileA opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. The caller picks the
    // sharing; leaving out FILE_SHARE_DELETE keeps the folder from being renamed or removed while
    // the handle is open.
    return CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, dwShare, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The scan looks up and renames through the folder handle, never by the folder's path: a decoy named by the
// path text is never touched.
TEST(DllGuard, RenamesInTheHeldFolderNeverByPath)
{
    wintest::ScratchFolder scratch;
    const std::string held = scratch.Path() + "app\\", decoy = scratch.Path() + "decoy\\";
    for (const std::string& folder : {held, decoy})
    {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        for (const char* pszName : {"uxtheme.dll", "ole32.dll", "version.dll"})
            Plant(folder + pszName);
    }
    HANDLE hFolder = OpenFolder(held, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(hFolder, INVALID_HANDLE_VALUE);
    size_t iRefused = kGuardedDllCount;
    // The handle and the path deliberately disagree: the handle is of held, the text names decoy.
    // The number 77 becomes the prefix of the new name, so uxtheme.dll turns into 77_uxtheme.dll,
    // and that must happen in held.
    EXPECT_EQ(ScanFolderForPlantedDlls(hFolder, Wide(decoy).c_str(), false, 77, &iRefused),
              GuardScanResult::Clean);
    CloseHandle(hFolder);
    for (const char* pszName : {"uxtheme.dll", "ole32.dll"})
    {
        EXPECT_FALSE(FileExists(held + pszName)) << pszName;
        EXPECT_TRUE(FileExists(held + "77_" + pszName)) << pszName;
        EXPECT_TRUE(FileExists(decoy + pszName)) << pszName;
        EXPECT_FALSE(FileExists(decoy + "77_" + pszName)) << pszName;
    }
    EXPECT_TRUE(FileExists(held + "version.dll")) << "not a guarded name";
}

TEST(DllGuard, StopsAtTheFirstFileThatCannotBeRenamed)
{
    wintest::ScratchFolder scratch;
    const std::string folder = scratch.Path();
    // In scan order: ole32.dll, uxtheme.dll (held open without delete sharing), dwmapi.dll.
    for (const char* pszName : {"ole32.dll", "uxtheme.dll", "dwmapi.dll"})
        Plant(folder + pszName);
    wintest::WriteFile(folder + "77_ole32.dll", "older"); // an older target is replaced
    // Without FILE_SHARE_DELETE in the sharing, a rename of this file fails for as long as the
    // handle is open, so it is closed only after the scan.
    HANDLE hHeld = CreateFileA((folder + "uxtheme.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    HANDLE hFolder = OpenFolder(folder, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(hFolder, INVALID_HANDLE_VALUE);
    size_t iRefused = kGuardedDllCount;
    EXPECT_EQ(ScanFolderForPlantedDlls(hFolder, Wide(folder).c_str(), false, 77, &iRefused),
              GuardScanResult::Refused);
    CloseHandle(hFolder);
    CloseHandle(hHeld);
    // The index reported is the position in kGuardedDlls, not the count of files found in the
    // folder.
    EXPECT_EQ(iRefused, GuardIndex(L"uxtheme.dll"));
    EXPECT_FALSE(FileExists(folder + "ole32.dll"));
    std::string replaced;
    EXPECT_TRUE(wintest::ReadFile(folder + "77_ole32.dll", &replaced));
    // The content tells the two files apart: "planted" means the renamed file took the place of
    // "older", where a skipped rename would have left the old text.
    EXPECT_EQ(replaced, "planted");
    EXPECT_TRUE(FileExists(folder + "uxtheme.dll"));
    EXPECT_TRUE(FileExists(folder + "dwmapi.dll")) << "names after the refusal are not examined";
}

// The folder scanned is the one the pinned file lies in, checked against it, with its plain path.
TEST(DllGuard, OpenImageFolderHoldsTheFolderThePinnedFileLiesIn)
{
    wintest::ScratchFolder scratch;
    const std::string folder = scratch.Path() + "app\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    wintest::WriteFile(folder + "setup.exe", "image");
    HANDLE hImage = CreateFileA((folder + "setup.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hImage, INVALID_HANDLE_VALUE);
    wchar_t szFolder[kGuardPathChars] = {};
    HANDLE hFolder = OpenImageFolder(hImage, szFolder);
    ASSERT_NE(hFolder, INVALID_HANDLE_VALUE);
    // The scratch path may contain short 8.3 names, while the folder comes back with its long
    // path, so the expected text is expanded before comparing. It keeps the trailing backslash,
    // which szFolder must therefore have too.
    char szLong[MAX_PATH] = {};
    ASSERT_GT(GetLongPathNameA(folder.c_str(), szLong, MAX_PATH), 0u);
    EXPECT_EQ(_wcsicmp(szFolder, Wide(szLong).c_str()), 0);
    // Held without delete sharing: the folder can be neither renamed nor removed meanwhile.
    EXPECT_FALSE(MoveFileA(folder.c_str(), (scratch.Path() + "moved").c_str()));
    CloseHandle(hFolder);
    CloseHandle(hImage);

    wchar_t szNone[kGuardPathChars] = {};
    // Without a usable image handle the result is INVALID_HANDLE_VALUE, not null, so callers have
    // to test for that value.
    EXPECT_EQ(OpenImageFolder(INVALID_HANDLE_VALUE, szNone), INVALID_HANDLE_VALUE);
}
} // namespace
