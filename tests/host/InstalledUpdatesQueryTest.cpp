/*
 * Checks the two halves of asking WMI for installed updates: building the query text from a list
 * of ids, and tallying the ids that come back. The tally is made with the asked ids, takes each
 * returned id through Note, and then answers through AllFound. Repeats, unrelated ids and null
 * entries must not distort that answer.
 */
#include "env/InstalledUpdatesQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(InstalledUpdatesQuery, QueryText)
{
    char szQuery[260];
    const char* const apszOne[] = {"KB2919355"};
    ASSERT_TRUE(BuildHotFixQuery(apszOne, 1, szQuery, sizeof(szQuery)));
    EXPECT_STREQ(szQuery, "SELECT * FROM Win32_QuickFixEngineering where HotFixID = \"KB2919355\"");

    const char* const apszTwo[] = {"KB1", "KB2"};
    ASSERT_TRUE(BuildHotFixQuery(apszTwo, 2, szQuery, sizeof(szQuery)));
    EXPECT_STREQ(szQuery, "SELECT * FROM Win32_QuickFixEngineering where HotFixID = \"KB1\" OR HotFixID = \"KB2\"");

    const std::string longId(400, '9');
    const char* const apszLong[] = {longId.c_str()};
    // A query too long for the buffer still counts as built: it is cut to 259 characters and the
    // zero.
    ASSERT_TRUE(BuildHotFixQuery(apszLong, 1, szQuery, sizeof(szQuery)));
    EXPECT_EQ(std::string(szQuery).size(), 259u); // cut, never overrun

    const char* const apszNull[] = {"KB1", nullptr};
    // A null id anywhere in the list, a count of zero and a null list are each refused.
    EXPECT_FALSE(BuildHotFixQuery(apszNull, 2, szQuery, sizeof(szQuery)));
    EXPECT_FALSE(BuildHotFixQuery(apszOne, 0, szQuery, sizeof(szQuery)));
    EXPECT_FALSE(BuildHotFixQuery(nullptr, 1, szQuery, sizeof(szQuery)));
}

// Installed means: every asked id among the returned objects, however often each was returned.
TEST(InstalledUpdatesQuery, EveryAskedIdMustBeReturned)
{
    // Ids match whole and without regard to case: one digit fewer or one more is a different
    // update, and an unrelated id beside the right one does no harm.
    const char* const apszOne[] = {"KB2919355"};
    struct Case
    {
        std::vector<const char*> returned;
        bool bInstalled;
    } cases[] = {
        {{}, false},
        {{"KB2919355"}, true},
        {{"kb2919355"}, true},
        {{"KB2919355", "KB2919355"}, true}, // WMI listing the update twice
        {{"KB1234567"}, false},
        {{"KB1234567", "KB2919355"}, true},
        {{"KB291935"}, false},
        {{"KB29193555"}, false},
    };
    for (const Case& c : cases)
    {
        HotFixIdTally tally(apszOne, 1);
        for (const char* pszId : c.returned)
            tally.Note(pszId);
        EXPECT_EQ(tally.AllFound(), c.bInstalled) << c.returned.size();
    }

    const char* const apszTwo[] = {"KB1", "KB2"};
    HotFixIdTally tally(apszTwo, 2);
    tally.Note("KB1");
    tally.Note("KB1"); // one id twice is not two ids
    EXPECT_FALSE(tally.AllFound());
    // A null id is skipped: it neither counts as found nor disturbs what was noted before.
    tally.Note(nullptr);
    tally.Note("KB2");
    EXPECT_TRUE(tally.AllFound());

    // With nothing asked for, the answer is false, although "every id was found" would hold
    // trivially for an empty list.
    HotFixIdTally none(apszOne, 0);
    none.Note("KB2919355");
    EXPECT_FALSE(none.AllFound());
}
} // namespace
