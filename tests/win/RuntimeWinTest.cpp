// The runtime prerequisite against Wine's real registry and process start, with the package doubles.
#include "DebugCapture.h"
#include "WinTestSupport.h"
#include "handoff/RuntimePrerequisite.h"
#include "handoff/RuntimePrerequisiteCore.h"

#include <gtest/gtest.h>

using namespace wintest;

namespace
{
// The runtime keys of both kinds, removed before and after each case.
class RuntimeKeys
{
public:
    // Clearing on entry as well as on exit means keys left by an earlier run that was cut short
    // cannot decide a case.
    RuntimeKeys() { Clear(); }
    ~RuntimeKeys() { Clear(); }

    // RegCreateKeyExA opens the key or makes it, with missing parent keys, so a case may start
    // from an empty registry. A failed ASSERT returns from this helper only; the calling test goes
    // on.
    static void SetBuild(const char* pszKey, DWORD dwBuild)
    {
        HKEY hKey;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                  nullptr),
                  0);
        RegSetValueExA(hKey, "Bld", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwBuild), sizeof(dwBuild));
        RegCloseKey(hKey);
    }
    // Stores the same value name as SetBuild but as REG_SZ, with the terminator counted: "40000"
    // takes 6 bytes. The number would be high enough, so only the type can make the check refuse
    // it.
    static void SetText(const char* pszKey, const char* pszBuild)
    {
        HKEY hKey;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                  nullptr),
                  0);
        RegSetValueExA(hKey, "Bld", 0, REG_SZ, reinterpret_cast<const BYTE*>(pszBuild),
                       DWORD(strlen(pszBuild) + 1));
        RegCloseKey(hKey);
    }

private:
    // The results are ignored because a key that does not exist is the usual case here.
    static void Clear()
    {
        for (bool b64 : {true, false})
            for (bool bX64 : {true, false})
                RegDeleteKeyA(HKEY_LOCAL_MACHINE, RuntimeKeyPath(b64, bX64));
    }
};

// These paths are spelled out rather than taken from RuntimeKeyPath, so the cases write to places
// that do not depend on the code under test.
const char* const kX64 = "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64";
const char* const kX86 = "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";
const char* const kNativeX86 = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";

TEST(CheckIfInstalled, ReadsTheRegistryOfBothKinds)
{
    struct Case
    {
        const char* pszName;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)();
        bool bIs64BitOS;
        BOOL bInstalled;
        // The flag is 1 only in the row where X64 passes and X86 fails. With X64 missing or of the
        // wrong type it stays 0, however new X86 is. The limit lies between 31930, refused, and
        // 31931, accepted.
        DWORD dwFlag;
    } cases[] = {
        {"both good", [] { RuntimeKeys::SetBuild(kX64, 31931), RuntimeKeys::SetBuild(kX86, 31931); }, true,
         TRUE, 0},
        {"X64 missing", [] { RuntimeKeys::SetBuild(kX86, 40000); }, true, FALSE, 0},
        {"X86 at 31930", [] { RuntimeKeys::SetBuild(kX64, 31931), RuntimeKeys::SetBuild(kX86, 31930); }, true,
         FALSE, 1},
        {"Bld a string", [] { RuntimeKeys::SetText(kX64, "40000"), RuntimeKeys::SetBuild(kX86, 40000); },
         true, FALSE, 0},
        {"keys absent", [] {}, true, FALSE, 0},
        {"32-bit, native key", [] { RuntimeKeys::SetBuild(kNativeX86, 31931); }, false, TRUE, 0},
        {"32-bit, native key old", [] { RuntimeKeys::SetBuild(kNativeX86, 31930); }, false, FALSE, 0},
        {"32-bit, only the 64-bit view", [] { RuntimeKeys::SetBuild(kX86, 40000); }, false, FALSE, 0},
    };
    for (const Case& c : cases)
    {
        // Built inside the loop and before set(), so each row sees only the keys it writes itself.
        RuntimeKeys keys;
        c.set();
        // No row expects 7, so a call that leaves the flag unwritten fails the comparison.
        DWORD dwFlag = 7;
        EXPECT_EQ(CheckIfInstalledAs(c.bIs64BitOS, &dwFlag), c.bInstalled) << c.pszName;
        EXPECT_EQ(dwFlag, c.dwFlag) << c.pszName;
        // CheckIfInstalled takes no system kind, so the 32-bit rows can only be run through
        // CheckIfInstalledAs.
        if (c.bIs64BitOS)
        {
            dwFlag = 7;
            EXPECT_EQ(CheckIfInstalled(&dwFlag), c.bInstalled) << c.pszName; // this system is 64-bit
            EXPECT_EQ(dwFlag, c.dwFlag) << c.pszName;
        }
    }
}

// Runs of the package doubles, in the order they wrote to the shared record.
class PackageRecord
{
public:
    explicit PackageRecord(const ScratchFolder& folder) : m_path(folder.Path() + "runs.txt")
    {
        SetEnvironmentVariableA("ZN_REDIST_RECORD", m_path.c_str());
        SetEnvironmentVariableA("ZN_REDIST_SLEEP", "200");
    }
    ~PackageRecord() { SetEnvironmentVariableA("ZN_REDIST_RECORD", nullptr); }
    // A record that was never written reads as "", which is how a test sees that no package ran.
    std::string Text() const
    {
        std::string text;
        ReadFile(m_path, &text);
        return text;
    }

private:
    std::string m_path;
};

// One double is copied under both package names; the name it writes to the record tells the runs
// apart.
void PlantPackages(const ScratchFolder& folder)
{
    std::string dbl = BuildFolder() + "zn_vc_redist_double.exe";
    ASSERT_TRUE(CopyFileA(dbl.c_str(), (folder.Path() + "vc_redist.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(dbl.c_str(), (folder.Path() + "vc_redist_x32.exe").c_str(), FALSE));
}

TEST(PsExecCommand, StartsHiddenAndWaits)
{
    ScratchFolder folder;
    PlantPackages(folder);
    PackageRecord record(folder);
    std::string program = folder.Path() + "\\vc_redist.exe";
    std::string command = program + " /quiet /norestart";
    ASSERT_TRUE(PsExecCommand(program.c_str(), command.c_str()));
    // The end line is already there when the call returns, which shows that PsExecCommand waited
    // for the program to finish.
    EXPECT_EQ(record.Text(), "redist-start=vc_redist.exe\t" + command + "\t1\nredist-end=vc_redist.exe\n");

    std::string missing = folder.Path() + "\\absent.exe";
    EXPECT_FALSE(PsExecCommand(missing.c_str(), (missing + " /quiet").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(InstallRedisPakg, RunsBothPackagesInOrderWhenTheRuntimesAreMissing)
{
    RuntimeKeys keys;
    ScratchFolder folder;
    PlantPackages(folder);
    PackageRecord record(folder);
    DebugCapture debug;
    EXPECT_EQ(InstallRedisPakg(folder.Path().c_str(), __FILE__), TRUE);
    // Path() already ends with a backslash, so the expected command has two before the file name,
    // as the recorded one must.
    std::string own = folder.Path() + "\\vc_redist.exe /quiet /norestart";
    std::string x32 = folder.Path() + "\\vc_redist_x32.exe /quiet /norestart";
    // The first package's end line must come before the second's start line, so the two runs may
    // not overlap.
    EXPECT_EQ(record.Text(), "redist-start=vc_redist.exe\t" + own +
                                 "\t1\nredist-end=vc_redist.exe\n"
                                 "redist-start=vc_redist_x32.exe\t" +
                                 x32 + "\t1\nredist-end=vc_redist_x32.exe\n");
    EXPECT_TRUE(debug.Said(
        "Setup Downloader: InstallRedisPakg() calling PsExecCommand (Ln: 1850):  szFinalCmdParam2: " + x32));

    // Once the registry shows both, nothing runs.
    RuntimeKeys::SetBuild(kX64, 31931);
    RuntimeKeys::SetBuild(kX86, 31931);
    // The record collects the lines of successive runs, so the earlier ones must go before an
    // empty text can prove that nothing ran.
    DeleteFileA((folder.Path() + "runs.txt").c_str());
    EXPECT_EQ(InstallRedisPakg(folder.Path().c_str(), __FILE__), TRUE);
    EXPECT_EQ(record.Text(), "");
}

// No packages are planted and no keys are set, so an install is needed but its program cannot be
// started. The 2 in the expected message is ERROR_FILE_NOT_FOUND, the same error the PsExecCommand
// test checks.
TEST(InstallRedisPakg, AMissingPackageFailsTheStep)
{
    RuntimeKeys keys;
    ScratchFolder folder;
    DebugCapture debug;
    EXPECT_EQ(InstallRedisPakg(folder.Path().c_str(), __FILE__), FALSE);
    EXPECT_TRUE(debug.Said("Setup Downloader: InstallRedisPakg() Ln:1829 FAILED PsExecCommand: Error : 2"));
}
} // namespace
