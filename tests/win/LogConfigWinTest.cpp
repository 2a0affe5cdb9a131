// The log configuration against Wine's real profile functions, registry and trust verification.
#include "DebugCapture.h"
#include "WinTestSupport.h"
#include "env/LibraryLoading.h"
#include "log/LogConfiguration.h"
#include "log/ZNInfraLogger.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace wintest;

namespace
{
// The record's layout as the library reads it: the 32-bit build's offsets (4-byte pointers), and the same
// order with this build's pointer width.
constexpr size_t P = sizeof(void*);
// With 4-byte pointers these come to 0, 4, 8, 12, 16, 20, 24, 28, 32 and 36; with 8-byte pointers
// to 0, 8, 16, 20, 24, 28, 32, 36, 40 and 48. The two one-byte flags, kGiven and kGiven2, each
// take a four-byte slot, so the field after them stays aligned.
constexpr size_t kProduct = 0, kPath = P, kGiven = 2 * P, kLevel = 2 * P + 4, kGiven2 = 2 * P + 8,
                 kBackup = 2 * P + 12, kSize = 2 * P + 16, kReserved = 2 * P + 20, kDate = 2 * P + 24,
                 kLevels = 3 * P + 24;
// The last field is a pointer at 3 * P + 24, so the record must end at 4 * P + 24: 40 bytes with
// 4-byte pointers, 56 with 8-byte ones.
static_assert(sizeof(LogConfig) == 4 * P + 24, "no hidden fields or padding at the end");

// Reads by raw offset instead of by member name, so a reordered or resized member makes the tests
// fail even when the code still compiles. The offset is not checked against the record's size.
template <typename T> T At(const LogConfig& config, size_t offset)
{
    T value;
    memcpy(&value, reinterpret_cast<const char*>(&config) + offset, sizeof(T));
    return value;
}

// The pointers that reading stores in config lead into texts of the same object, so the address
// comparisons in the tests hold only for the object that was filled, not for a copy of it.
struct Read
{
    LogConfig config;
    BYTE bEnabled;
    LogTexts texts;
};

// Puts the section heading before body, so callers pass only key lines, each ended by "\r\n". What
// the reader leaves alone keeps its starting value, which lets a test tell "not written" from
// "written as zero".
Read ReadIni(const std::string& body, const char* pszProcess = "znunpack.exe")
{
    ScratchFolder folder;
    std::string ini = folder.Path() + "tracecfg.ini";
    WriteFile(ini, "[AV_LOG_CONFIG_SECTION]\r\n" + body);
    Read r;
    // A four-byte field that is never written reads back as 0xA5A5A5A5, a value none of the
    // configurations here would produce.
    memset(&r.config, 0xA5, sizeof(r.config));
    // Neither 0 nor 1, so a flag the reader failed to set cannot pass for an answer.
    r.bEnabled = 7;
    memset(&r.texts, 0, sizeof(r.texts));
    // Has to be in place before the read, because the enable and disable lists are matched against
    // this name.
    strcpy(r.texts.szProcessName, pszProcess);
    ReadLogConfigurationFrom(ini.c_str(), &r.config, &r.bEnabled, &r.texts);
    return r;
}

TEST(ReadLogConfiguration, FillsTheRecordAtItsOffsets)
{
    // The keys stand in another order than the record's fields, so a value can reach its offset
    // only through its key's name.
    Read r = ReadIni("logenable=1\r\nlogfilesize=25\r\nlogdateformat=%Y\r\nproductname=Core\r\n"
                     "logtracelevel=4\r\nmaxbackupsize=3\r\nmodulewiseloglevel=a=1;b=2\r\n");
    EXPECT_EQ(r.bEnabled, 1);
    EXPECT_EQ(At<const char*>(r.config, kProduct), r.texts.szProductName);
    EXPECT_STREQ(r.texts.szProductName, "Core");
    EXPECT_EQ(At<uint8_t>(r.config, kGiven), 1);
    EXPECT_EQ(At<int32_t>(r.config, kLevel), 4);
    EXPECT_EQ(At<uint8_t>(r.config, kGiven2), 1);
    EXPECT_EQ(At<uint32_t>(r.config, kBackup), 3u);
    EXPECT_EQ(At<uint32_t>(r.config, kSize), 25u);
    EXPECT_EQ(At<uint32_t>(r.config, kReserved), 0u);
    EXPECT_EQ(At<const char*>(r.config, kDate), r.texts.szDateFormat);
    EXPECT_STREQ(r.texts.szDateFormat, "%Y");
    EXPECT_EQ(At<const char*>(r.config, kLevels), r.texts.szModuleLevels);
    EXPECT_STREQ(r.texts.szModuleLevels, "a=1;b=2");
    // Looks at the first four bytes of the pointer only, which is enough to show the fill pattern
    // with either pointer width.
    EXPECT_EQ(At<uint32_t>(r.config, kPath), 0xA5A5A5A5u); // the logger fills it in later
}

TEST(ReadLogConfiguration, CasesOfTheConfigurationFile)
{
    // Enable plus a disable list naming the process in another letter case, among other separators.
    EXPECT_EQ(ReadIni("logenable=1\r\nmodulewiselogdisable=setp.exe;x.exe,ZNUNPACK.exe|y\r\n").bEnabled, 0);
    // Not enabled, but named in the enable list.
    EXPECT_EQ(ReadIni("logenable=0\r\nmodulewiselogenable=setp.exe ZnUnpack.Exe\r\n").bEnabled, 1);
    // Without a logenable key, a list that names only another program does not enable logging.
    EXPECT_EQ(ReadIni("modulewiselogenable=other.exe\r\n").bEnabled, 0);

    // Three unusable values: a backup count of 0 and a size that is not a number both become 10,
    // while a level of -1 counts as not given, so both flags are 0 and the level itself is not
    // written.
    Read defaults = ReadIni("maxbackupsize=0\r\nlogfilesize=large\r\nlogtracelevel=-1\r\n");
    EXPECT_EQ(At<uint32_t>(defaults.config, kBackup), 10u);
    EXPECT_EQ(At<uint32_t>(defaults.config, kSize), 10u);
    EXPECT_EQ(At<uint8_t>(defaults.config, kGiven), 0);
    EXPECT_EQ(At<uint8_t>(defaults.config, kGiven2), 0);
    EXPECT_EQ(At<uint32_t>(defaults.config, kLevel), 0xA5A5A5A5u); // left alone
    // This field becomes 0 only when a level is given, as in the test above; with -1 it keeps the
    // fill pattern.
    EXPECT_EQ(At<uint32_t>(defaults.config, kReserved), 0xA5A5A5A5u);
    EXPECT_STREQ(defaults.texts.szProductName, "ZN");
    EXPECT_STREQ(defaults.texts.szDateFormat, "2006-01-02T15:04:05.999");

    // A missing level differs from -1: it counts as given, with level 0.
    Read empty = ReadIni("");
    EXPECT_EQ(empty.bEnabled, 0);
    EXPECT_EQ(At<uint8_t>(empty.config, kGiven), 1);
    EXPECT_EQ(At<int32_t>(empty.config, kLevel), 0);
}

// A file found in the product folder registered under App Paths, else beside the running program.
TEST(GetGivenFilePath, ProductFolderFirstThenBesideTheProgram)
{
    const char* const kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\coreapp.exe";
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    std::string beside = szExe;
    beside = beside.substr(0, beside.rfind('\\') + 1);
    // The process id keeps two runs apart, since the file also goes into the program's own folder,
    // which they would share.
    std::string name = "zn_given_" + std::to_string(GetCurrentProcessId()) + ".ini";
    ScratchFolder product;
    // Writes the value into the 32-bit registry view, the same view the deletions below name. The
    // size passed counts the terminating null, as REG_SZ data should. Calling it again replaces
    // the value.
    auto registerProduct = [&](const std::string& value)
    {
        HKEY hKey;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &hKey,
                        nullptr);
        RegSetValueExA(hKey, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD(value.size() + 1));
        RegCloseKey(hKey);
    };
    // bSlash tells whether the registered value keeps its final backslash. Without it the file is
    // not found in the product folder even though it lies there, so the row expects the copy
    // beside the program.
    struct Case
    {
        const char* pszName;
        bool bInProduct, bBeside, bRegistered, bSlash;
        int nWhere; // 0 nowhere, 1 product folder, 2 beside the program
    } cases[] = {
        {"in both", true, true, true, true, 1},
        {"only beside", false, true, true, true, 2},
        {"product value without its final backslash", true, true, true, false, 2},
        {"no product", false, true, false, true, 2},
        {"nowhere", false, false, true, true, 0},
    };
    for (const Case& c : cases)
    {
        // Each case starts with no file in either place and no registration, since both folders
        // and the key outlive a single pass.
        DeleteFileA((product.Path() + name).c_str());
        DeleteFileA((beside + name).c_str());
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, KEY_WOW64_32KEY, 0);
        if (c.bInProduct)
            WriteFile(product.Path() + name, "p");
        if (c.bBeside)
            WriteFile(beside + name, "b");
        if (c.bRegistered)
            registerProduct(c.bSlash ? product.Path() : product.Path().substr(0, product.Path().size() - 1));

        DebugCapture debug;
        char szPath[kLogLongChars] = "";
        bool bBeside = false;
        BOOL bFound = GetGivenFilePath(name.c_str(), szPath, &bBeside);
        // With nWhere 0 the path has to come back empty, as it went in.
        std::string expected = c.nWhere == 1 ? product.Path() + name : c.nWhere == 2 ? beside + name : "";
        EXPECT_EQ(bFound, c.nWhere != 0) << c.pszName;
        EXPECT_EQ(std::string(szPath), expected) << c.pszName;
        EXPECT_EQ(bBeside, c.nWhere == 2) << c.pszName;
        // The texts about looking further must appear in this order only if neither place has the
        // file; a file found beside the program must not produce the whole sequence.
        bool bToldNowhere = debug.SaidInOrder(
            {"File not exist on ZN path, Now Check with Get Module Path", "File not exist anywhere :", name});
        EXPECT_EQ(bToldNowhere, c.nWhere == 0) << c.pszName;
    }
    DeleteFileA((beside + name).c_str());
    DeleteFileA((product.Path() + name).c_str());

    // A product folder named outside ASCII, which the folder helper answers in UTF-8: found under the
    // system code page's spelling of it (1252 here).
    std::string accented = product.Path() + "Produit \xe9t\xe9\\";
    ASSERT_TRUE(CreateDirectoryA(accented.c_str(), nullptr));
    WriteFile(accented + name, "p");
    registerProduct(accented);
    char szPath[kLogLongChars] = "";
    // Called without the third argument, so this also covers callers that do not ask where the
    // file was found.
    EXPECT_TRUE(GetGivenFilePath(name.c_str(), szPath));
    EXPECT_EQ(std::string(szPath), accented + name);
    DeleteFileA((accented + name).c_str());
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, KEY_WOW64_32KEY, 0);
}

TEST(GetProcessName, IsTheFileNameOfTheRunningProgram)
{
    char szName[kLogNameChars];
    ASSERT_TRUE(GetProcessName(szName));
    // Ties the test to the name of the test executable: renaming the build target means changing
    // this text too.
    EXPECT_STREQ(szName, "win_handoff_tests.exe");
}

TEST(FileSignerMatches, RefusesUnsignedFilesAndMissingHandles)
{
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    std::string dll = szExe;
    dll = dll.substr(0, dll.rfind('\\') + 1) + "zn_logrelay_double.dll";
    // Both files are opened for reading and shared for reading, so the handles can be held
    // together while the signers are compared.
    HANDLE hFile =
        CreateFileA(dll.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE hExe = CreateFileA(szExe, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    ASSERT_NE(hExe, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FileSignerMatches(hFile, hExe));
    EXPECT_FALSE(FileSignerMatches(hFile, hFile)) << "an unsigned file does not vouch for itself";
    // A missing handle on the executable's side must be answered with a refusal, not a match.
    EXPECT_FALSE(FileSignerMatches(hFile, INVALID_HANDLE_VALUE));
    CloseHandle(hExe);
    CloseHandle(hFile);
}

// The library is loaded by the path of the handle held on it, and its own dependencies come from the system
// folder only: never from its own folder (where anyone may have put a look-alike), PATH or the folder of the
// program loading it.
TEST(LoadPinnedLibrary, TakesDependenciesFromTheSystemFolderOnly)
{
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    std::string build = szExe;
    build = build.substr(0, build.rfind('\\') + 1); // holds zn_dep_double.dll too
    ScratchFolder folder;
    std::string beside = folder.Path() + "beside\\", onPath = folder.Path() + "onpath\\";
    ASSERT_TRUE(CreateDirectoryA(beside.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(onPath.c_str(), nullptr));
    for (const char* pszName : {"zn_needs_dep_double.dll", "zn_dep_double.dll", "zn_logrelay_double.dll"})
        ASSERT_TRUE(CopyFileA((build + pszName).c_str(), (beside + pszName).c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileA((build + "zn_dep_double.dll").c_str(), (onPath + "zn_dep_double.dll").c_str(), FALSE));

    // An environment variable holds at most 32767 characters, so this takes any PATH with its
    // null. On a short buffer the call returns the size needed, which is why the length is
    // compared before the text is used.
    char szPath[32768];
    DWORD cchPath = GetEnvironmentVariableA("PATH", szPath, sizeof(szPath));
    std::string oldPath = cchPath > 0 && cchPath < sizeof(szPath) ? szPath : "";
    SetEnvironmentVariableA("PATH", (onPath + ";" + oldPath).c_str());
    // Closes the file handle once the load has returned; the module stays loaded without it, and
    // the caller frees it.
    auto load = [&](const char* pszName)
    {
        HANDLE hFile = CreateFileA((beside + pszName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(hFile, INVALID_HANDLE_VALUE);
        HMODULE hLibrary = LoadPinnedLibrary(hFile);
        CloseHandle(hFile);
        return hLibrary;
    };
    // Its dependency lies beside it and on PATH, in no system folder: it cannot be loaded.
    HMODULE hNeedsDep = load("zn_needs_dep_double.dll");
    EXPECT_EQ(hNeedsDep, nullptr);
    // The dependency must not have stayed in the process either, from whichever of the planted
    // copies.
    EXPECT_EQ(GetModuleHandleA("zn_dep_double.dll"), nullptr);
    // One that needs only system libraries loads, from the file held.
    HMODULE hRelay = load("zn_logrelay_double.dll");
    ASSERT_NE(hRelay, nullptr);
    char szLoaded[MAX_PATH] = {};
    GetModuleFileNameA(hRelay, szLoaded, MAX_PATH);
    // The module's path must be that of the copy in the beside folder, not of the one in the build
    // folder, which has the same file name.
    EXPECT_EQ(_stricmp(szLoaded, (beside + "zn_logrelay_double.dll").c_str()), 0) << szLoaded;
    FreeLibrary(hRelay);
    // Reached with a module only when the expectation above has failed; it keeps that failure from
    // leaving the library loaded for later tests.
    if (hNeedsDep != nullptr)
        FreeLibrary(hNeedsDep);
    SetEnvironmentVariableA("PATH", oldPath.c_str());
}
} // namespace
