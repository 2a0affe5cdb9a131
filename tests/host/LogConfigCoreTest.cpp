/*
 * Checks the log core against an in-memory profile. Section values go into a map, ReadLogSection
 * turns them into a config, an enabled flag and text buffers, and the tests compare the three. The
 * helper Read() runs one such pass and fills the results with known garbage first, so a field that
 * was written can be told from one left alone. The remaining tests call the path, level, file
 * name, message and process name helpers directly, including with input that does not fit its
 * buffer.
 */
#include "log/LogConfigCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
class FakeProfile final : public LogProfile
{
public:
    std::map<std::string, std::string> values;
    int GetInt(const char* pszKey, int nDefault) override
    {
        // A key that is absent gives the caller's default, while a key with text that is no number
        // gives 0, as atoi does.
        auto it = values.find(pszKey);
        return it == values.end() ? nDefault : atoi(it->second.c_str());
    }
    void GetString(const char* pszKey, const char* pszDefault, char* pszOut, uint32_t cchOut) override
    {
        auto it = values.find(pszKey);
        std::string value = it == values.end() ? pszDefault : it->second;
        // Cuts to cchOut - 1 characters so the terminator still fits; cchOut must be at least 1,
        // because 0 - 1 would wrap to a huge length.
        value = value.substr(0, cchOut - 1);
        memcpy(pszOut, value.c_str(), value.size() + 1);
    }
};

// The text pointers in config point into the buffers of texts, so the two are kept together and
// texts must live as long as config is used.
struct ReadResult
{
    LogConfig config;
    uint8_t bEnabled;
    LogTexts texts;
};

ReadResult Read(const std::map<std::string, std::string>& values, const char* pszProcess = "znunpack.exe")
{
    FakeProfile profile;
    profile.values = values;
    ReadResult r;
    memset(&r.config, 0xA5, sizeof(r.config)); // fields the section leaves alone keep this
    // 7 is neither 0 nor 1, so a flag that was not written would fail the comparisons.
    r.bEnabled = 7;
    // The process name is an input: it has to be in place before ReadLogSection matches it against
    // the lists of modules.
    strcpy(r.texts.szProcessName, pszProcess);
    ReadLogSection(profile, &r.config, &r.bEnabled, &r.texts);
    return r;
}

TEST(LogConfiguration, DefaultsOfAnEmptySection)
{
    ReadResult r = Read({});
    EXPECT_EQ(r.bEnabled, 0);
    EXPECT_STREQ(r.config.pszProductName, "ZN");
    // Compares addresses, not characters: the config must point at the buffer in texts. The same
    // holds for the date format and module levels below.
    EXPECT_EQ(r.config.pszProductName, r.texts.szProductName);
    EXPECT_STREQ(r.config.pszDateFormat, "2006-01-02T15:04:05.999");
    EXPECT_EQ(r.config.pszDateFormat, r.texts.szDateFormat);
    EXPECT_STREQ(r.config.pszModuleLevels, "");
    EXPECT_EQ(r.config.pszModuleLevels, r.texts.szModuleLevels);
    // A missing trace level counts as given, with level 0; it takes an explicit -1 to get "not
    // given".
    EXPECT_EQ(r.config.bTraceLevelGiven, 1);
    EXPECT_EQ(r.config.bTraceLevelGiven2, 1);
    EXPECT_EQ(r.config.nTraceLevel, 0);
    EXPECT_EQ(r.config.dwReserved, 0u);
    EXPECT_EQ(r.config.dwMaxBackupSize, 10u);
    EXPECT_EQ(r.config.dwLogFileSize, 10u);
}

// logenable counts as on for the value 1 alone, so "2" is off. When it is on, modulewiselogdisable
// applies, otherwise modulewiselogenable, and a process named there gets the opposite setting.
// Names match whole and without regard to case, split at blanks, commas, semicolons and bars:
// "znunpack.exe.bak znunpack" does not match znunpack.exe, and the empty items in
// "||;setup_2026.exe" do no harm.
TEST(LogConfiguration, EnabledIsLogenableXorTheApplyingList)
{
    struct Case
    {
        std::map<std::string, std::string> values;
        const char* pszProcess;
        uint8_t bEnabled;
    } cases[] = {
        {{{"logenable", "1"}}, "znunpack.exe", 1},
        {{{"logenable", "2"}}, "znunpack.exe", 0},
        {{{"logenable", "1"}, {"modulewiselogdisable", "a.exe;b.exe, ZNUnpack.EXE|c"}}, "znunpack.exe", 0},
        {{{"logenable", "1"}, {"modulewiselogdisable", "znunpack.exe.bak znunpack"}}, "znunpack.exe", 1},
        {{{"logenable", "1"}, {"modulewiselogenable", "znunpack.exe"}},
         "znunpack.exe",
         1}, // not the list that applies
        {{{"logenable", "0"}, {"modulewiselogenable", "||;setup_2026.exe"}}, "Setup_2026.exe", 1},
        {{{"modulewiselogenable", "znunpack.exe"}}, "znunpack.exe", 1},
        {{{"logenable", "0"}, {"modulewiselogdisable", "znunpack.exe"}}, "znunpack.exe", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.values, c.pszProcess).bEnabled, c.bEnabled) << c.pszProcess;
}

TEST(LogConfiguration, NumbersAndTheirFallbacks)
{
    // Zero is not accepted as a size and gives the default of 10, as does text that is no number
    // for logfilesize below.
    EXPECT_EQ(Read({{"maxbackupsize", "0"}}).config.dwMaxBackupSize, 10u);
    EXPECT_EQ(Read({{"maxbackupsize", "7"}}).config.dwMaxBackupSize, 7u);
    EXPECT_EQ(Read({{"logfilesize", "25"}}).config.dwLogFileSize, 25u);
    EXPECT_EQ(Read({{"logfilesize", "lots"}}).config.dwLogFileSize, 10u);
    // The largest 32-bit value must come through whole, not be taken for a negative number and
    // replaced by 10.
    EXPECT_EQ(Read({{"logfilesize", "4294967295"}}).config.dwLogFileSize, 4294967295u);

    ReadResult given = Read({{"logtracelevel", "4"}});
    EXPECT_EQ(given.config.nTraceLevel, 4);
    EXPECT_EQ(given.config.bTraceLevelGiven, 1);
    EXPECT_EQ(given.config.dwReserved, 0u);

    // With -1 both flags are cleared, but the level and dwReserved are not written at all, so they
    // still hold the fill from Read().
    ReadResult none = Read({{"logtracelevel", "-1"}});
    EXPECT_EQ(none.config.bTraceLevelGiven, 0);
    EXPECT_EQ(none.config.bTraceLevelGiven2, 0);
    EXPECT_EQ(uint32_t(none.config.nTraceLevel), 0xA5A5A5A5u); // left alone
    EXPECT_EQ(none.config.dwReserved, 0xA5A5A5A5u);
}

// The name loses what follows its last dot, so setup.v2.exe becomes setup.v2.log, and nodot just
// gains ".log". The product folder has to end in a backslash, since "LOGS" is put straight after
// it.
TEST(LogFilePath, OnlyInTheProductLogsFolder)
{
    struct Case
    {
        const char* pszProcess;
        const char* pszProduct;
        const char* pszPath; // nullptr: fails
    } cases[] = {
        {"znunpack.exe", "C:\\Program Files\\Core\\", "C:\\Program Files\\Core\\LOGS\\znunpack.log"},
        {"setup.v2.exe", "D:\\Core\\", "D:\\Core\\LOGS\\setup.v2.log"},
        {"nodot", "D:\\Core\\", "D:\\Core\\LOGS\\nodot.log"},
        {"", "D:\\Core\\", nullptr},
    };
    for (const Case& c : cases)
    {
        char szPath[kLogLongChars] = "";
        const char* pszFailure = MakeLogFilePath(c.pszProcess, c.pszProduct, szPath, sizeof(szPath));
        if (c.pszPath == nullptr)
            EXPECT_STREQ(pszFailure, "GetLogFilePath : App Name not found");
        else
            EXPECT_STREQ(szPath, c.pszPath);
    }
    // No product folder: no log file at all, never one in a fixed folder any user could have made.
    char szNoProduct[kLogLongChars] = "";
    EXPECT_STREQ(MakeLogFilePath("znunpack.exe", nullptr, szNoProduct, sizeof(szNoProduct)),
                 "GetLogFilePath : no product folder, no log file is written");
    // The buffer stays empty on this failure, so a caller cannot pick up half a path.
    EXPECT_STREQ(szNoProduct, "");
    // 1020 characters fit the 1024-byte buffer alone, but "LOGS\" makes 1025, so joining the parts
    // has to fail.
    std::string longProduct(1020, 'p');
    char szPath[kLogLongChars];
    EXPECT_STREQ(MakeLogFilePath("znunpack.exe", longProduct.c_str(), szPath, sizeof(szPath)),
                 "StringCchPrintf : StringCchCat failed");
}

TEST(LogRecord, LevelsFileNamesAndMessages)
{
    EXPECT_EQ(MapLogLevel(1), 0);
    EXPECT_EQ(MapLogLevel(2), 2);
    EXPECT_EQ(MapLogLevel(5), 3);
    EXPECT_EQ(MapLogLevel(0), 3);

    char szName[kLogLongChars];
    ASSERT_TRUE(SourceFileName("C:\\src\\ui\\ZNUnPackDlg.cpp", szName, sizeof(szName)));
    EXPECT_STREQ(szName, "ZNUnPackDlg.cpp");
    ASSERT_TRUE(SourceFileName("/build/src/handoff/RuntimePrerequisite.cpp", szName, sizeof(szName)));
    EXPECT_STREQ(szName, "RuntimePrerequisite.cpp");
    // A path without any slash still succeeds, but the name becomes a single blank.
    ASSERT_TRUE(SourceFileName("plain.cpp", szName, sizeof(szName)));
    EXPECT_STREQ(szName, " ");

    // Gives FormatLogMessage the va_list it needs and copies the result into a string, because
    // szMessage ends with the call.
    auto format = [](const char* pszFormat, ...)
    {
        char szMessage[kLogLongChars];
        va_list args;
        va_start(args, pszFormat);
        FormatLogMessage(szMessage, sizeof(szMessage), pszFormat, args);
        va_end(args);
        return std::string(szMessage);
    };
    // 1023 characters and the terminator fill the 1024 bytes exactly. One more character and the
    // whole message is replaced by the fixed text, not cut.
    std::string exact(1023, 'x');
    EXPECT_EQ(format("%s", exact.c_str()), exact);
    EXPECT_EQ(format("%s!", exact.c_str()), "INSUFFICIENT BUFFER.");
    EXPECT_EQ(format("PsExecCommand failed %u", 2u), "PsExecCommand failed 2");
}

TEST(ProcessName, FileNamePartOfTheModulePath)
{
    char szName[kLogNameChars];
    ASSERT_TRUE(ProcessNameFromPath("C:\\Users\\me\\Downloads\\znunpack.exe", szName, sizeof(szName)));
    EXPECT_STREQ(szName, "znunpack.exe");
    // A backslash at the very start is enough; without one, as below, there is no name and the
    // call fails.
    ASSERT_TRUE(ProcessNameFromPath("\\Unknown.Process", szName, sizeof(szName)));
    EXPECT_STREQ(szName, "Unknown.Process");
    EXPECT_FALSE(ProcessNameFromPath("no-backslash.exe", szName, sizeof(szName)));
    // A name too long for the buffer fails as well, so a cut name is never passed off as the
    // process name.
    EXPECT_FALSE(ProcessNameFromPath(("C:\\" + std::string(260, 'n')).c_str(), szName, sizeof(szName)));
}
} // namespace
