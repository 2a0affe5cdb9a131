/*
 * Two tables pin down when a run may show message boxes. The first turns facts about the window
 * station and session into an interactive or non-interactive answer; the second combines such an
 * answer with the install mode.
 */
#include "env/UnattendedCore.h"

#include <gtest/gtest.h>

namespace
{
TEST(Unattended, DesktopFactsDecideWhetherAUserCanSeeTheRun)
{
    const struct
    {
        const char* pszCase;
        // In order: station known, station visible, session known, session number. A value whose
        // "known" flag is false is a mere placeholder.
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
        // Mode 1 alone is silent. 257 has the low byte 1, so it would fail here if the mode were
        // cut to eight bits.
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
} // namespace
