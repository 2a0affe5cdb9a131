// The command-line options, the installer's command line composed from them, and the exit code a run ends
// with.
#include "app/CommandLine.h"
#include "handoff/InstallerCommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Holds copies of the parser's results, so a test can compare them without owning the buffers.
struct Parsed
{
    int nResult;
    std::string znPath, param;
};

// Runs the parser on one tail, copies both values and frees the buffers, which belong to the
// caller. Freeing a null pointer does nothing, so the case without values needs no branch.
Parsed Parse(const char* pszTail)
{
    char* pszZNPath = nullptr;
    char* pszParam = nullptr;
    // The marker "<null>" stays when the parser sets no pointer, which keeps "no value" apart from
    // an empty value.
    Parsed parsed{ParseCommandLineTail(pszTail, &pszZNPath, &pszParam), "<null>", "<null>"};
    if (pszZNPath != nullptr)
        parsed.znPath = pszZNPath;
    if (pszParam != nullptr)
        parsed.param = pszParam;
    free(pszZNPath);
    free(pszParam);
    return parsed;
}
} // namespace

TEST(ParseCommandLineTail, FindsTheTwoOptionsAnywhere)
{
    // Each option is looked for on its own, in any case, and its value runs to the end of the
    // tail. So "/ZNPATH=C:\A /PARAM=x" gives the path "C:\A /PARAM=x" and also the parameter "X".
    // The path keeps its case while the parameter is raised to upper case, including any option
    // text it takes in.
    struct
    {
        const char* pszTail;
        const char* pszZNPath;
        const char* pszParam;
    } cases[] = {
        {"/znpath=C:\\Some Dir", "C:\\Some Dir", ""},
        {"/PARAM=abc def", "", "ABC DEF"},
        {"/PARAM=x /ZNPATH=C:\\A", "C:\\A", "X /ZNPATH=C:\\A"},
        {"/ZNPATH=C:\\A /PARAM=x", "C:\\A /PARAM=x", "X"},
        {"/ZnPath=a /znpath=b", "a /znpath=b", ""}, // the first occurrence counts
        {"foo/PARAM=1", "", "1"},
        {"/PARAM=", "", ""},
        {"/param=\xe9t\xe9 Ab", "", "\xe9T\xe9 AB"}, // only a to z change case
        // UTF-8 (the tail as the wide command line gives it): no byte of a sequence changes or matches
        {"/znpath=C:\\\xd0\x96\xd1\x83\xd0\xba dir", "C:\\\xd0\x96\xd1\x83\xd0\xba dir", ""},
        {"/param=\xd0\xb6\xd1\x83\xd0\xba x", "", "\xd0\xb6\xd1\x83\xd0\xba X"},
        {"setup /quiet", "", ""},
        {"/ZNPATH=", "", ""},
    };
    for (const auto& c : cases)
    {
        Parsed parsed = Parse(c.pszTail);
        // The result is 1 even for a tail with neither option, such as "setup /quiet"; both values
        // are then empty strings, not null.
        EXPECT_EQ(parsed.nResult, 1) << c.pszTail;
        EXPECT_EQ(parsed.znPath, c.pszZNPath) << c.pszTail;
        EXPECT_EQ(parsed.param, c.pszParam) << c.pszTail;
    }
}

TEST(ParseCommandLineTail, AnEmptyTailGivesNothing)
{
    // Empty and null tails behave alike: result 0 and both pointers left null, unlike a tail that
    // merely lacks the options.
    for (const char* pszTail : {"", static_cast<const char*>(nullptr)})
    {
        Parsed parsed = Parse(pszTail);
        EXPECT_EQ(parsed.nResult, 0);
        EXPECT_EQ(parsed.znPath, "<null>");
        EXPECT_EQ(parsed.param, "<null>");
    }
}

TEST(SkipProgramName, LeavesTheTailAsWinMainHasIt)
{
    // A blank ends the program name only outside quotes, and the blanks after it are skipped. In
    // the third row the quotes close after Kit and open again before " b", so "c" still belongs to
    // the name and only "d" is left. A quote that never closes takes the whole line.
    struct
    {
        const wchar_t* pszLine;
        const wchar_t* pszTail;
    } cases[] = {
        {L"setup.exe /ZNPATH=C:\\A", L"/ZNPATH=C:\\A"},
        {L"\"C:\\Setup Kit\\setup.exe\"  \t/PARAM=x y", L"/PARAM=x y"},
        {L"\"C:\\Kit\"\\a\" b\"c d", L"d"}, // quotes open and close inside the name
        {L"C:\\\x0416\x0443\x043a\\setup.exe \x0416", L"\x0416"},
        {L"setup.exe", L""},
        {L"setup.exe   ", L""},
        {L"\"C:\\unterminated name", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(SkipProgramName(c.pszLine)), c.pszTail);
    // A null line gives an empty string rather than null, so the result can be used as text
    // without a check.
    EXPECT_EQ(std::wstring(SkipProgramName(nullptr)), L"");
}

TEST(ParseCommandLineTail, KeepsValuesOfAnyLengthWhole)
{
    // Longer than any fixed path buffer: the value arrives whole, never cut.
    std::string longValue(5000, 'v');
    // The end marker shows that the last characters arrive too, not just a long run of equal ones.
    longValue += "END";
    Parsed parsed = Parse(("/ZNPATH=" + longValue).c_str());
    EXPECT_EQ(parsed.znPath, longValue);
    parsed = Parse(("x /PARAM=" + longValue).c_str());
    // The parameter is raised to upper case over its whole length, so each "v" becomes "V".
    EXPECT_EQ(parsed.param, std::string(5000, 'V') + "END");
}

TEST(BuildInstallerCommandLine, ComposesTheModeSwitchAndTheHandOffValues)
{
    // The work folder ends with a backslash, so the program name is added to it directly.
    const wchar_t* W = L"C:\\Temp\\ZN0417.ins\\";
    const wchar_t* S = L"C:\\PROG~1\\SETUP~1.EXE";
    const wchar_t* L = L"C:\\Program Files\\Setup Kit\\setup.exe";
    // Only mode 1 gives /SILENT; the other values tried, even a negative one, give /STANDARD. The
    // path follows the switch, but a parameter that is not empty takes the place of both. Null
    // values count as empty ones.
    struct
    {
        int nMode;
        const wchar_t* pszZNPath;
        const wchar_t* pszParam;
        const wchar_t* pszShort;
        const wchar_t* pszExpectedTail;
    } cases[] = {
        {0, L"", L"", S, L" /STANDARD"},
        {1, L"", L"", S, L" /SILENT"},
        {2, L"", L"", S, L" /STANDARD"},
        {-128, L"", L"", S, L" /STANDARD"},
        {0, L"C:\\Some Dir", L"", S, L" /STANDARD C:\\Some Dir"},
        {1, L"C:\\Some Dir", L"", S, L" /SILENT C:\\Some Dir"},
        {1, L"C:\\A", L"X /ZNPATH=C:\\A", S, L" X /ZNPATH=C:\\A"}, // the parameter replaces switch and path
        {0, nullptr, nullptr, S, L" /STANDARD"},
    };
    for (const auto& c : cases)
    {
        wchar_t* pszLine = BuildInstallerCommandLine(W, c.pszShort, L, c.nMode, c.pszZNPath, c.pszParam);
        // Must stop the test on null, since building a std::wstring from a null pointer is
        // undefined. The line belongs to the caller and is released with free.
        ASSERT_NE(pszLine, nullptr);
        EXPECT_EQ(std::wstring(pszLine), std::wstring(W) + L"setp.exe " + S + c.pszExpectedTail) << c.nMode;
        free(pszLine);
    }
}

TEST(BuildInstallerCommandLine, PassesTheLongFormWhenTheShortOneIsMissing)
{
    const wchar_t* L = L"C:\\Setup Kit\\setup.exe";
    // An empty and a null short form both count as missing. The long form holds a blank here, so
    // it has to be quoted to stay one argument.
    for (const wchar_t* pszShort : {L"", static_cast<const wchar_t*>(nullptr)})
    {
        wchar_t* pszLine = BuildInstallerCommandLine(L"C:\\T\\ZN0001.ins\\", pszShort, L, 0, L"", L"");
        ASSERT_NE(pszLine, nullptr);
        EXPECT_EQ(std::wstring(pszLine),
                  std::wstring(L"C:\\T\\ZN0001.ins\\setp.exe \"C:\\Setup Kit\\setup.exe\" /STANDARD"));
        free(pszLine);
    }
}

// A folder without a short form that holds a blank must not turn into extra arguments: only the paths that
// would be split are quoted; the hand-off values stay as they were typed.
TEST(BuildInstallerCommandLine, QuotesOnlyPathsThatWouldBeSplit)
{
    // A blank or a tab in the work folder or the program's own path brings quotes around that path
    // alone; the first row shows a hand-off path with a blank left bare. A quote character inside
    // either path refuses the whole line, even where no blank would call for quoting, as in the
    // row with a"b.
    struct
    {
        const wchar_t* pszWork;
        const wchar_t* pszOwn;
        const wchar_t* pszZNPath;
        const wchar_t* pszExpected; // nullptr: refused
    } cases[] = {
        {L"C:\\T\\ZN0001.ins\\", L"C:\\S.EXE", L"C:\\Some Dir",
         L"C:\\T\\ZN0001.ins\\setp.exe C:\\S.EXE /STANDARD C:\\Some Dir"},
        {L"C:\\Users\\John Smith\\ZN0001.ins\\", L"C:\\S.EXE", L"",
         L"\"C:\\Users\\John Smith\\ZN0001.ins\\setp.exe\" C:\\S.EXE /STANDARD"},
        {L"C:\\x -passive -log REBOOT=Force y\\ZN0001.ins\\", L"C:\\a\tb\\S.EXE", L"",
         L"\"C:\\x -passive -log REBOOT=Force y\\ZN0001.ins\\setp.exe\" \"C:\\a\tb\\S.EXE\" /STANDARD"},
        {L"C:\\a\"b\\ZN0001.ins\\", L"C:\\S.EXE", L"", nullptr},
        {L"C:\\T\\ZN0001.ins\\", L"C:\\a \" b\\S.EXE", L"", nullptr},
    };
    for (const auto& c : cases)
    {
        wchar_t* pszLine = BuildInstallerCommandLine(c.pszWork, c.pszOwn, L"", 0, c.pszZNPath, L"");
        if (c.pszExpected == nullptr)
            EXPECT_EQ(pszLine, nullptr) << c.pszWork;
        else
            EXPECT_EQ(std::wstring(pszLine != nullptr ? pszLine : L"(null)"), c.pszExpected);
        free(pszLine);
    }
}

TEST(BuildInstallerCommandLine, KeepsLongValuesWhole)
{
    // The parameter is far longer than a path buffer, so a composer with a fixed size would cut it
    // or refuse.
    std::wstring param(40000, L'P');
    wchar_t* pszLine = BuildInstallerCommandLine(L"C:\\W\\", L"C:\\S.EXE", L"", 0, L"", param.c_str());
    ASSERT_NE(pszLine, nullptr);
    EXPECT_EQ(std::wstring(pszLine), L"C:\\W\\setp.exe C:\\S.EXE " + param);
    free(pszLine);
}
