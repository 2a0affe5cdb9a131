/*
 * Checks which runtime packages are installed for a given registry state. CheckIfInstalled reads
 * build numbers through a host and tells what is missing; InstallRedisPakg uses the same host to
 * start the packages needed. The fake host answers from a map and records commands, log records
 * and debug texts, so nothing is started. On a 64-bit system the X64 key decides first: if it
 * fails, both packages run, and if just X86 fails, the 32-bit one runs alone. Later tests cover
 * failed starts, quoting and the command length.
 */
#include "handoff/RuntimePrerequisiteCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
const std::string kWowX64 = "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64";
const std::string kWowX86 = "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";
const std::string kNativeX86 = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";

// What a registry read yields: how it went, and the build number, which counts when read is
// BuildRead::Read.
struct Value
{
    BuildRead read;
    uint32_t dwBuild;
};
// 31931 is the lowest build accepted, so kGood and kOld sit on either side of the limit.
const Value kGood = {BuildRead::Read, 31931};
const Value kOld = {BuildRead::Read, 31930};
// The key exists but its value cannot be used as a number. That is treated as too old, not as
// missing.
const Value kString = {BuildRead::ValueUnreadable, 0};

const char* const kCallerFile = "ui/ZNUnPackDlg.cpp";

class FakeRuntimeHost final : public RuntimeHost
{
public:
    bool bIs64 = true;
    std::map<std::string, Value> keys;
    // Also handed back as the error code of the failed start. With 0 no start fails.
    uint32_t dwRunError = 0; // non-zero: packages fail to start with it
    size_t nGoodRuns = 0;    // ... all but the first nGoodRuns
    std::vector<std::string> runs;
    std::vector<std::string> records; // "<level> <function> <message>"
    std::vector<int> lines;           // the line of each record
    std::vector<std::string> debug;

    bool Is64BitOS() override { return bIs64; }
    // A missing key leaves *pdwBuild untouched; otherwise the number is written even when the
    // result says it is unreadable.
    BuildRead ReadBuild(const char* pszKey, uint32_t* pdwBuild) override
    {
        auto it = keys.find(pszKey);
        if (it == keys.end())
            return BuildRead::KeyMissing;
        *pdwBuild = it->second.dwBuild;
        return it->second.read;
    }
    bool RunPackage(const char* pszProgram, const char* pszCommandLine, uint32_t* pdwError) override
    {
        runs.push_back(std::string(pszProgram) + "|" + pszCommandLine);
        // The run was added just above, so the size counts it: with nGoodRuns 1 the first run
        // passes, and the second has size 2 and fails if dwRunError is set.
        if (runs.size() <= nGoodRuns)
            return true;
        *pdwError = dwRunError;
        return dwRunError == 0;
    }
    void Debug(const char* pszText) override { debug.push_back(pszText); }
    // Formats the record as the real log would and keeps its line apart, in lines, so records can
    // be compared as text without depending on where the code stands.
    void LogV(int nLevel, const char* pszFile, const char* pszFunction, int nLine, const char* pszFormat,
              va_list args) override
    {
        EXPECT_STREQ(pszFile, kCallerFile); // the caller's file, whichever routine writes the record
        EXPECT_GT(nLine, 0);
        lines.push_back(nLine);
        char szMessage[1024];
        vsnprintf(szMessage, sizeof(szMessage), pszFormat, args);
        records.push_back(std::to_string(nLevel) + " " + pszFunction + " " + szMessage);
    }
};

const std::string kFolder = "C:\\T\\ZN0001.ins\\";
// Written as RunPackage records it: program, bar, command line. The folder already ends in a
// backslash, hence the doubled one.
const std::string kOwn = kFolder + "\\vc_redist.exe|" + kFolder + "\\vc_redist.exe /quiet /norestart";
const std::string kX32 = kFolder + "\\vc_redist_x32.exe|" + kFolder + "\\vc_redist_x32.exe /quiet /norestart";
const std::string kInstallEntry = "2 CZNUnPackDlg::InstallRedisPakg Entry";
const std::string kCheckEntry = "2 CZNUnPackDlg::CheckIfInstalled Entry";
const std::string kExit = "2 CZNUnPackDlg::InstallRedisPakg EXIT";
const std::string kNoPackage = "2 CZNUnPackDlg::CheckIfInstalled No Redist package found";
const std::string kTooOld = "2 CZNUnPackDlg::CheckIfInstalled Version lesser than 31931";

// The first argument is whether the system is 64-bit, the second whether the X64 key is wanted. A
// 32-bit system has no WOW6432Node branch, so its key is the plain one.
TEST(RuntimePrerequisite, KeyChoiceFollowsTheSystemsKind)
{
    EXPECT_EQ(RuntimeKeyPath(true, true), kWowX64);
    EXPECT_EQ(RuntimeKeyPath(true, false), kWowX86);
    EXPECT_EQ(RuntimeKeyPath(false, false), kNativeX86);
}

TEST(RuntimePrerequisite, PackagesAndRecordsForEachRegistryState)
{
    struct Case
    {
        const char* pszName;
        bool bIs64;
        std::map<std::string, Value> keys;
        // What CheckIfInstalled returns: 1 when nothing is missing, 0 when a package is needed.
        int nCheck;
        // 1 when X64 is good and just the 32-bit package is missing. If X64 itself fails, the flag
        // stays 0 and both packages run.
        uint32_t dwFlag;
        std::vector<std::string> runs;
        // The records of InstallRedisPakg, with those of the check nested inside. A missing or old
        // X86 on a 64-bit system adds no record of its own.
        std::vector<std::string> records;
    } cases[] = {
        {"64 both good",
         true,
         {{kWowX64, kGood}, {kWowX86, {BuildRead::Read, 40000}}},
         1,
         0,
         {},
         {kInstallEntry, kCheckEntry, kExit}},
        {"64 X64 missing",
         true,
         {{kWowX86, kGood}},
         0,
         0,
         {kOwn, kX32},
         {kInstallEntry, kCheckEntry, kNoPackage, kExit}},
        {"64 X64 old",
         true,
         {{kWowX64, kOld}, {kWowX86, kGood}},
         0,
         0,
         {kOwn, kX32},
         {kInstallEntry, kCheckEntry, kTooOld, kExit}},
        {"64 X64 Bld a string",
         true,
         {{kWowX64, kString}, {kWowX86, kGood}},
         0,
         0,
         {kOwn, kX32},
         {kInstallEntry, kCheckEntry, kTooOld, kExit}},
        {"64 X86 at 31930",
         true,
         {{kWowX64, kGood}, {kWowX86, kOld}},
         0,
         1,
         {kX32},
         {kInstallEntry, kCheckEntry, kExit}},
        {"64 X86 missing", true, {{kWowX64, kGood}}, 0, 1, {kX32}, {kInstallEntry, kCheckEntry, kExit}},
        {"64 none", true, {}, 0, 0, {kOwn, kX32}, {kInstallEntry, kCheckEntry, kNoPackage, kExit}},
        {"32 native good", false, {{kNativeX86, kGood}}, 1, 0, {}, {kInstallEntry, kCheckEntry, kExit}},
        {"32 only a WOW6432Node key",
         false,
         {{kWowX86, kGood}, {kWowX64, kGood}},
         0,
         0,
         {kOwn},
         {kInstallEntry, kCheckEntry, kNoPackage, kExit}},
        {"32 native old",
         false,
         {{kNativeX86, kOld}},
         0,
         0,
         {kOwn},
         {kInstallEntry, kCheckEntry, kTooOld, kExit}},
    };
    for (const Case& c : cases)
    {
        FakeRuntimeHost check;
        check.bIs64 = c.bIs64;
        check.keys = c.keys;
        // Starts at a value no case expects, which shows that the check sets the flag on every
        // path tested.
        uint32_t dwFlag = 7;
        EXPECT_EQ(CheckIfInstalled(check, kCallerFile, &dwFlag), c.nCheck) << c.pszName;
        EXPECT_EQ(dwFlag, c.dwFlag) << c.pszName;

        // A second host, because the records of the check above would otherwise be mixed into
        // these.
        FakeRuntimeHost install;
        install.bIs64 = c.bIs64;
        install.keys = c.keys;
        // 1 means that nothing failed, whether two packages were run or none.
        EXPECT_EQ(InstallRedisPakg(install, kFolder.c_str(), kCallerFile), 1) << c.pszName;
        EXPECT_EQ(install.runs, c.runs) << c.pszName;
        EXPECT_EQ(install.records, c.records) << c.pszName;
    }
}

TEST(RuntimePrerequisite, APackageThatCannotStartStopsTheStep)
{
    FakeRuntimeHost host;
    // No keys are set, so both packages are wanted and the first one already fails to start.
    host.dwRunError = 2;
    EXPECT_EQ(InstallRedisPakg(host, kFolder.c_str(), kCallerFile), 0);
    EXPECT_EQ(host.runs, std::vector<std::string>{kOwn}); // the second package is not tried
    EXPECT_EQ(host.records.back(), "1 CZNUnPackDlg::InstallRedisPakg PsExecCommand failed 2");
    // The numbers after "Ln" are part of the text and are compared with it.
    std::vector<std::string> expected = {
        "Setup Downloader: InstallRedisPakg() Start", "Setup Downloader: InstallRedisPakg() szCmdParam1",
        "Setup Downloader: InstallRedisPakg() calling PsExecCommand (Ln: 1824):  "
        "szFinalCmdParam1: " +
            kFolder + "\\vc_redist.exe /quiet /norestart",
        "Setup Downloader: InstallRedisPakg() Ln:1829 FAILED PsExecCommand: Error : 2"};
    EXPECT_EQ(host.debug, expected);

    FakeRuntimeHost only32;
    // X64 is good and X86 missing, so the 32-bit package is the first to run; its failure has a
    // debug text of its own.
    only32.keys = {{kWowX64, kGood}};
    only32.dwRunError = 5;
    EXPECT_EQ(InstallRedisPakg(only32, kFolder.c_str(), kCallerFile), 0);
    EXPECT_EQ(only32.debug.back(),
              "Setup Downloader: InstallRedisPakg() Ln:1883 FAILED PsExecCommand: Error : 5");
}

// A working folder whose path holds a blank (no short form) must not split the package's command line.
TEST(RuntimePrerequisite, QuotesTheProgramOfAFolderWithABlank)
{
    // A tab needs quotes just as a blank does. The program itself is passed without quotes; they
    // appear in the command line alone.
    struct
    {
        const char* pszFolder;
        std::vector<std::string> runs;
    } cases[] = {
        {"C:\\Users\\John Smith\\ZN0001.ins\\",
         {"C:\\Users\\John Smith\\ZN0001.ins\\\\vc_redist.exe|\"C:\\Users\\John "
          "Smith\\ZN0001.ins\\\\vc_redist.exe\" "
          "/quiet /norestart",
          "C:\\Users\\John Smith\\ZN0001.ins\\\\vc_redist_x32.exe|\"C:\\Users\\John Smith\\ZN0001.ins\\\\"
          "vc_redist_x32.exe\" /quiet /norestart"}},
        {"C:\\a\tb\\",
         {"C:\\a\tb\\\\vc_redist.exe|\"C:\\a\tb\\\\vc_redist.exe\" /quiet /norestart",
          "C:\\a\tb\\\\vc_redist_x32.exe|\"C:\\a\tb\\\\vc_redist_x32.exe\" /quiet /norestart"}},
        {"C:\\a\"b\\", {}}, // a quote cannot be carried: nothing is run
    };
    for (const auto& c : cases)
    {
        FakeRuntimeHost host;
        EXPECT_EQ(InstallRedisPakg(host, c.pszFolder, kCallerFile), c.runs.empty() ? 0 : 1) << c.pszFolder;
        EXPECT_EQ(host.runs, c.runs) << c.pszFolder;
    }
    // The quotes count against the 260 characters: 225 characters of folder fit vc_redist.exe, 226 do not.
    for (size_t cchFolder : {225u, 226u})
    {
        // Four characters at the front and one backslash at the end, so the length is exactly
        // cchFolder. For 225 the command is 225 + 14 for "\vc_redist.exe" + 2 quotes + 18 for the
        // switches = 259, which with the terminator fills the 260.
        std::string folder = "C:\\ " + std::string(cchFolder - 5, 'f') + "\\";
        FakeRuntimeHost host;
        // A 32-bit system wants one package, so the longer name of the second cannot cause the
        // failure.
        host.bIs64 = false;
        EXPECT_EQ(InstallRedisPakg(host, folder.c_str(), kCallerFile), cchFolder == 225 ? 1 : 0) << cchFolder;
        EXPECT_EQ(host.runs.size(), cchFolder == 225 ? 1u : 0u) << cchFolder;
    }
}

// Each failure record carries the line of the step that failed, so records of different steps are told
// apart by their line even where the message is the same.
TEST(RuntimePrerequisite, FailureRecordsCarryTheirStepsLine)
{
    struct Case
    {
        const char* pszName;
        std::map<std::string, Value> keys;
        // How many packages start before one fails; 1 moves the failure on to the second package.
        size_t nGoodRuns;
        // 228 makes the first command 260 characters long. 224 leaves the first at 256 but makes
        // the second 260. Both are one more than fits.
        size_t cchFolder; // 0: the usual folder
        const char* pszRecord;
    } cases[] = {
        {"own package", {}, 0, 0, "1 CZNUnPackDlg::InstallRedisPakg PsExecCommand failed 2"},
        {"32-bit package after the own one",
         {},
         1,
         0,
         "1 CZNUnPackDlg::InstallRedisPakg PsExecCommand failed 2"},
        {"only the 32-bit package",
         {{kWowX64, kGood}},
         0,
         0,
         "1 CZNUnPackDlg::InstallRedisPakg PsExecCommand failed 2"},
        {"own command too long",
         {},
         0,
         228,
         "1 CZNUnPackDlg::InstallRedisPakg StringCchCat failed with (HRESULT: 7A)"},
        {"32-bit command too long",
         {},
         1,
         224,
         "1 CZNUnPackDlg::InstallRedisPakg StringCchCat failed with (HRESULT: 7A)"},
    };
    // From a line to the step that logged it. Three of the steps give the same message and two
    // another, so the line is all that separates them.
    std::map<int, std::string> stepOfLine;
    for (const Case& c : cases)
    {
        FakeRuntimeHost host;
        host.keys = c.keys;
        host.dwRunError = 2;
        host.nGoodRuns = c.nGoodRuns;
        std::string folder = c.cchFolder == 0 ? kFolder : "C:\\" + std::string(c.cchFolder - 4, 'f') + "\\";
        EXPECT_EQ(InstallRedisPakg(host, folder.c_str(), kCallerFile), 0) << c.pszName;
        ASSERT_FALSE(host.records.empty()) << c.pszName;
        EXPECT_EQ(host.records.back(), c.pszRecord) << c.pszName;
        // emplace does not replace an entry: if the line is already known, second is false and
        // first points to the earlier step, which the failure text names.
        auto inserted = stepOfLine.emplace(host.lines.back(), c.pszName);
        EXPECT_TRUE(inserted.second) << c.pszName << " has the line of " << inserted.first->second;
    }
}

TEST(RuntimePrerequisite, CommandsMustFitTheirBuffer)
{
    // 259 characters of command: a folder of 227 characters for vc_redist.exe, 223 for vc_redist_x32.exe.
    struct Case
    {
        size_t cchFolder;
        // No quotes are needed for these folders, so a length is the folder plus 32 for
        // vc_redist.exe or plus 36 for vc_redist_x32.exe: 223 gives 255 and 259. An empty list
        // means that not even the first command fitted.
        std::vector<size_t> runs; // lengths of the commands run
        int nResult;
    } cases[] = {{223, {259 - 4, 259}, 1}, {224, {256}, 0}, {227, {259}, 0}, {228, {}, 0}};
    for (const Case& c : cases)
    {
        std::string folder = "C:\\" + std::string(c.cchFolder - 4, 'f') + "\\";
        FakeRuntimeHost host;
        EXPECT_EQ(InstallRedisPakg(host, folder.c_str(), kCallerFile), c.nResult) << c.cchFolder;
        // Must be an ASSERT, as the loop indexes host.runs by the expected count.
        ASSERT_EQ(host.runs.size(), c.runs.size()) << c.cchFolder;
        for (size_t i = 0; i < c.runs.size(); ++i)
            EXPECT_EQ(host.runs[i].size() - host.runs[i].find('|') - 1, c.runs[i]) << c.cchFolder;
        // With 224 and 227 the first package has already run when the second command proves too
        // long, so a result of 0 does not mean that nothing was started.
        if (c.nResult == 0)
        {
            EXPECT_EQ(host.records.back(),
                      "1 CZNUnPackDlg::InstallRedisPakg StringCchCat failed with (HRESULT: 7A)");
        }
    }
}
} // namespace
