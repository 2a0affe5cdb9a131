/*
 * Exercises a path type of fixed capacity through short literals: SmallPath makes its limit
 * reachable in seven characters, and the last test repeats the check at the full size. The rule
 * behind the cases is that Set, Append and AppendName either store the whole result and return
 * true, or return false and leave the text as it was. Most cases sit in tables that pair a start
 * value with the expected text.
 */
#include "env/BoundedPath.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using SmallPath = BasicBoundedPath<8>; // at most 7 characters

TEST(BoundedPath, SetTakesWhatFitsWholeAndNothingElse)
{
    SmallPath path;
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_STREQ(path.Get(), "");
    EXPECT_TRUE(path.Set("C:\\a\\bc")); // exactly capacity - 1
    EXPECT_EQ(path.Length(), 7u);
    EXPECT_FALSE(path.Set("C:\\a\\bcd"));
    EXPECT_STREQ(path.Get(), "C:\\a\\bc") << "a refused path changes nothing";
    // Null and empty differ: null is refused and keeps the old path, while an empty string is
    // accepted and clears it.
    EXPECT_FALSE(path.Set(nullptr));
    EXPECT_STREQ(path.Get(), "C:\\a\\bc");
    EXPECT_TRUE(path.Set(""));
    EXPECT_TRUE(path.IsEmpty());
}

TEST(BoundedPath, AppendsAreWholeOrNothing)
{
    struct Case
    {
        const char* pszStart;
        const char* pszName;
        bool bAsName; // AppendName, else Append
        bool bFits;
        const char* pszResult;
    };
    const Case cases[] = {
        {"C:\\T", "ab", true, true, "C:\\T\\ab"},   // one separator added
        {"C:\\T\\", "ab", true, true, "C:\\T\\ab"}, // and none doubled
        {"", "ab", true, true, "\\ab"},             // an empty folder still gets its separator
        {"C:\\T", "abc", true, false, "C:\\T"},     // the separator counts: 8 characters do not fit
        {"C:\\", "abcd", true, true, "C:\\abcd"},   // exactly capacity - 1
        {"C:\\T\\", "abc", true, false, "C:\\T\\"},
        {"C:\\", "\\ab", false, true, "C:\\\\ab"}, // raw: as it stands
        {"C:\\T", "abc", false, true, "C:\\Tabc"},
        {"C:\\T", "abcd", false, false, "C:\\T"},
        {"C:\\T", "", false, true, "C:\\T"},
        {"C:\\T", nullptr, false, false, "C:\\T"},
        {"C:\\T", nullptr, true, false, "C:\\T"},
    };
    for (const Case& c : cases)
    {
        SmallPath path;
        ASSERT_TRUE(path.Set(c.pszStart));
        bool bFits = c.bAsName ? path.AppendName(c.pszName) : path.Append(c.pszName);
        std::string what = std::string(c.pszStart) + (c.bAsName ? " name " : " raw ") +
                           (c.pszName != nullptr ? c.pszName : "(null)");
        EXPECT_EQ(bFits, c.bFits) << what;
        EXPECT_STREQ(path.Get(), c.pszResult) << what;
        // Length is compared with the text itself, so a refused append that changed only a stored
        // length would show up here.
        EXPECT_EQ(path.Length(), strlen(c.pszResult)) << what;
    }
}

TEST(BoundedPath, DropTrailingSeparatorKeepsRoots)
{
    struct Case
    {
        const char* pszStart;
        const char* pszResult;
    };
    // Only one separator goes per call, and a lone root keeps its own: without it "C:" would mean
    // the drive's current folder.
    const Case cases[] = {
        {"C:\\T\\", "C:\\T"}, {"C:\\T", "C:\\T"}, {"C:\\T\\\\", "C:\\T\\"}, // one at a time
        {"C:\\", "C:\\"},     {"\\", "\\"},       {"", ""},
        {"ab\\", "ab"},
    };
    for (const Case& c : cases)
    {
        SmallPath path;
        ASSERT_TRUE(path.Set(c.pszStart));
        path.DropTrailingSeparator();
        EXPECT_STREQ(path.Get(), c.pszResult) << c.pszStart;
        EXPECT_EQ(path.Length(), strlen(c.pszResult)) << c.pszStart;
    }
    // A dropped separator frees its room.
    SmallPath path;
    // Six characters drop to five, so "cd" just fits at seven; without the drop the result would
    // need eight.
    ASSERT_TRUE(path.Set("C:\\ab\\"));
    path.DropTrailingSeparator();
    EXPECT_TRUE(path.Append("cd"));
    EXPECT_STREQ(path.Get(), "C:\\abcd");
}

TEST(BoundedPath, TheRunsPathsHoldMaxPathLessTheZero)
{
    BoundedPath path;
    // 250 characters, one separator and eight more make 259, which with the terminating zero fills
    // MAX_PATH.
    std::string folder(250, 'f');
    ASSERT_TRUE(path.Set(folder.c_str()));
    EXPECT_TRUE(path.AppendName("12345678")); // 259 characters
    EXPECT_EQ(path.Length(), 259u);
    EXPECT_FALSE(path.Append("x"));
    EXPECT_EQ(path.Length(), 259u);
}
} // namespace
