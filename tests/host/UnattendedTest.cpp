#include "app/ExitCodes.h"
#include "env/UnattendedCore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace
{
TEST(Unattended, DesktopFactsDecideWhetherAUserCanSeeTheRun)
{
    const struct
    {
        const char* pszCase;
        DesktopFacts facts;
        bool bInteractive;
    } rows[] = {
        {"a user's desktop", {true, true, true, 1}, true},
        {"an invisible window station (a service, SYSTEM)", {true, false, true, 1}, false},
        {"session 0 on the visible station (an interactive service)", {true, true, true, 0}, false},
        {"invisible station in session 0", {true, false, true, 0}, false},
        // What cannot be learnt never takes a box away from a user who may be there.
        {"nothing known", {false, false, false, 0}, true},
        {"station unknown, user session", {false, false, true, 2}, true},
        {"station unknown, session 0", {false, false, true, 0}, false},
        {"session unknown, invisible station", {true, false, false, 0}, false},
        {"session unknown, visible station", {true, true, false, 0}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HasInteractiveDesktop(row.facts), row.bInteractive) << row.pszCase;
}

TEST(Unattended, OnlyExactlySilentOrNoDesktopLosesTheBoxes)
{
    const struct
    {
        int nMode;
        bool bInteractive;
        bool bShows;
    } rows[] = {
        {0, true, true},   {1, true, false},  {2, true, true},   {-128, true, true},
        {257, true, true}, {0, false, false}, {1, false, false}, {2, false, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RunShowsBoxesFor(row.nMode, row.bInteractive), row.bShows)
            << "mode " << row.nMode << ", interactive " << row.bInteractive;
}

TEST(ExitCodes, OwnCodesAreDistinctAndNeverSuccess)
{
    std::set<unsigned> codes(std::begin(kOwnExitCodes), std::end(kOwnExitCodes));
    EXPECT_EQ(codes.size(), std::size(kOwnExitCodes));
    EXPECT_EQ(codes.count(0u), 0u) << "no stop may read as an installation that succeeded";
    EXPECT_EQ(codes.count(3010u), 0u) << "3010 reads as installed, reboot pending";
    // The refusals and the cancel carry the codes installers are read by.
    EXPECT_EQ(kExitSystemRefused, 1150u);
    EXPECT_EQ(kExitCancelled, 1602u);
}

TEST(ExitCodes, ReadmeTableListsEveryCode)
{
    std::ifstream readme(ZN_README_PATH);
    ASSERT_TRUE(readme) << ZN_README_PATH;
    std::string line;
    bool bInTable = false;
    std::set<std::string> listed;
    const std::regex row(R"(^\| (\S+) \|)");
    while (std::getline(readme, line))
    {
        if (line.rfind("## ", 0) == 0)
            bInTable = line == "## Exit codes";
        std::smatch match;
        if (bInTable && std::regex_search(line, match, row) && match[1] != "code" && match[1] != "---")
        {
            EXPECT_TRUE(listed.insert(match[1]).second) << "listed twice: " << match[1];
        }
    }
    std::set<std::string> expected = {"0", "other"};
    for (unsigned uCode : kOwnExitCodes)
        expected.insert(std::to_string(uCode));
    EXPECT_EQ(listed, expected);
}
} // namespace
