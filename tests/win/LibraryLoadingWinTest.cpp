// The process's library loading against Wine's real loader: what the system library door loads when
// look-alikes of a system library lie where a search would find them.
#include "WinTestSupport.h"
#include "env/LibraryLoading.h"

#include <gtest/gtest.h>

#include <string>

using namespace wintest;

namespace
{
std::string SystemFolder()
{
    char szPath[MAX_PATH] = {};
    UINT cch = GetSystemDirectoryA(szPath, MAX_PATH);
    std::string path(szPath, cch);
    return path.back() == '\\' ? path : path + "\\";
}

// Runs a program to its end with folder as its working directory; its standard output, lines without '\r'.
std::string RunIn(const std::string& commandLine, const std::string& folder)
{
    std::string out = RunAndRead(commandLine, folder.c_str());
    for (size_t pos; (pos = out.find('\r')) != std::string::npos;)
        out.erase(pos, 1);
    return out;
}

bool SameFile(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// A probe program copied into a folder of its own beside a look-alike of winmm.dll (a system library the
// probe does not load by itself), and started in another folder holding one too. Each look-alike records its
// loading into ZN_LOGRELAY_RECORD.
class PlantedLookalike : public testing::Test
{
protected:
    void SetUp() override
    {
        m_app = m_scratch.Path() + "app\\";
        m_current = m_scratch.Path() + "current\\";
        m_record = m_scratch.Path() + "record.txt";
        ASSERT_TRUE(CreateDirectoryA(m_app.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(m_current.c_str(), nullptr));
        std::string build = BuildFolder();
        ASSERT_TRUE(CopyFileA((build + "zn_library_probe.exe").c_str(),
                              (m_app + "zn_library_probe.exe").c_str(), FALSE));
        for (const std::string& folder : {m_app, m_current})
            ASSERT_TRUE(
                CopyFileA((build + "zn_winmm_lookalike.dll").c_str(), (folder + "winmm.dll").c_str(), FALSE));
        // Wine puts its own winmm in place of any file of that name; Windows loads the file it finds. The
        // probe is told to load such a file as Windows does.
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(hKey, "winmm", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"),
                       sizeof("native,builtin"));
        RegCloseKey(hKey);
        SetEnvironmentVariableA("ZN_LOGRELAY_RECORD", m_record.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("ZN_LOGRELAY_RECORD", nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\zn_library_probe.exe");
    }

    // What the probe loaded, and whether a look-alike was loaded.
    std::string Load(const char* pszHow, bool* pbLookalike)
    {
        DeleteFileA(m_record.c_str());
        std::string out = RunIn("\"" + m_app + "zn_library_probe.exe\" " + pszHow + " winmm.dll", m_current);
        EXPECT_NE(out.find("before=0\n"), std::string::npos)
            << "winmm.dll was loaded before the probe asked: " << out;
        std::string record;
        *pbLookalike = ReadFile(m_record, &record) && record.find("Lookalike\tloaded") != std::string::npos;
        size_t pos = out.find("loaded=");
        return pos == std::string::npos ? "?" : out.substr(pos + 7, out.find('\n', pos) - pos - 7);
    }

    static constexpr const char* kOverrides =
        "Software\\Wine\\AppDefaults\\zn_library_probe.exe\\DllOverrides";
    ScratchFolder m_scratch;
    std::string m_app, m_current, m_record;
};

TEST_F(PlantedLookalike, TheOrdinarySearchTakesTheOneBesideTheProgram)
{
    // The fixture's look-alike is what a search of the program's folder loads, so the door's case below
    // shows the door, not a look-alike Wine would never have loaded.
    bool bLookalike = false;
    std::string loaded = Load("search", &bLookalike);
    EXPECT_TRUE(SameFile(loaded, m_app + "winmm.dll")) << loaded;
    EXPECT_TRUE(bLookalike);
}

TEST_F(PlantedLookalike, TheSystemLibraryDoorTakesTheSystemFolders)
{
    bool bLookalike = true;
    std::string loaded = Load("system", &bLookalike);
    EXPECT_TRUE(SameFile(loaded, SystemFolder() + "winmm.dll")) << loaded;
    EXPECT_FALSE(bLookalike) << "a look-alike beside the program or in the current folder was loaded";
}

TEST(SystemLibraryPath, IsTheSystemFolderAndABareNameOnly)
{
    wchar_t szPath[MAX_PATH] = {};
    ASSERT_TRUE(SystemLibraryPath(L"ole32.dll", szPath));
    wchar_t szSystem[MAX_PATH] = {};
    UINT cch = GetSystemDirectoryW(szSystem, MAX_PATH);
    EXPECT_EQ(_wcsicmp(szPath, (std::wstring(szSystem, cch) + L"\\ole32.dll").c_str()), 0);
    for (const wchar_t* pszName : {L"", L"..\\ole32.dll", L"sub/ole32.dll", L"C:ole32.dll", L"..", L"."})
        EXPECT_FALSE(SystemLibraryPath(pszName, szPath)) << "accepted a name that is not bare";
    std::wstring tooLong(MAX_PATH, L'a');
    EXPECT_FALSE(SystemLibraryPath(tooLong.c_str(), szPath));
    EXPECT_EQ(LoadSystemLibrary(L"..\\system32\\ole32.dll"), nullptr);
}

TEST(LoadedModuleProc, FindsRoutinesOfLoadedModulesOnlyAndLoadsNothing)
{
    EXPECT_EQ(LoadedModuleProcAddress(L"kernel32.dll", "GetNativeSystemInfo"),
              GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo"));
    EXPECT_NE(LoadedModuleProcAddress(L"ntdll.dll", "RtlGetVersion"), nullptr);
    EXPECT_EQ(LoadedModuleProcAddress(L"kernel32.dll", "NoSuchRoutineAnywhere"), nullptr);
    ASSERT_EQ(GetModuleHandleW(L"wintrust.dll"), nullptr)
        << "the test needs a library this program never loads";
    EXPECT_EQ(LoadedModuleProcAddress(L"wintrust.dll", "WinVerifyTrust"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"wintrust.dll"), nullptr);
    EXPECT_EQ(ModuleProc<FARPROC>(nullptr, "WinVerifyTrust"), nullptr);
}

// What the logging library's load answers, which the logger turns into its debug texts. The unsigned double
// loads from the product folder as it is; beside the executable it takes the executable's signer, which
// this unsigned test program does not have.
TEST(LoadProductLibrary, AnswersLoadedNotSignedOrFailed)
{
    ScratchFolder folder;
    std::string library = folder.Path() + "logrelay.dll", missing = folder.Path() + "missing.dll";
    ASSERT_TRUE(CopyFileA((BuildFolder() + "zn_logrelay_double.dll").c_str(), library.c_str(), FALSE));
    char szExe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    HANDLE hExe = CreateFileA(szExe, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hExe, INVALID_HANDLE_VALUE);
    struct Case
    {
        const std::string& path;
        bool bBesideExecutable;
        ProductLibraryLoad expected;
    } const cases[] = {
        {library, false, ProductLibraryLoad::Loaded},
        {library, true, ProductLibraryLoad::NotSigned},
        {missing, false, ProductLibraryLoad::Failed},
        {missing, true, ProductLibraryLoad::Failed},
    };
    for (const Case& c : cases)
    {
        HMODULE hLibrary = reinterpret_cast<HMODULE>(1);
        ProductLibraryLoad result = LoadProductLibrary(c.path.c_str(), c.bBesideExecutable, hExe, &hLibrary);
        EXPECT_EQ(result, c.expected) << c.path << " beside=" << c.bBesideExecutable;
        EXPECT_EQ(hLibrary != nullptr, c.expected == ProductLibraryLoad::Loaded) << c.path;
        if (result == ProductLibraryLoad::Loaded && hLibrary != nullptr)
        {
            char szLoaded[MAX_PATH] = {};
            GetModuleFileNameA(hLibrary, szLoaded, MAX_PATH);
            EXPECT_TRUE(SameFile(szLoaded, library)) << szLoaded;
            FreeLibrary(hLibrary);
        }
    }
    CloseHandle(hExe);
}
} // namespace
