#include "env/OwnedHandle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// Handles are small numbers here; 0 and -1 are the two "nothing" values the system uses. Every close is
// recorded, so a double close or a leak shows.
std::vector<int> g_closed;

struct CountedTraits
{
    using Handle = int;
    static Handle Empty() { return 0; }
    static bool IsValid(Handle h) { return h != 0 && h != -1; }
    static void Close(Handle h) { g_closed.push_back(h); }
};
using Owned = BasicOwnedHandle<CountedTraits>;

class OwnedHandleTest : public ::testing::Test
{
protected:
    void SetUp() override { g_closed.clear(); }
};

TEST_F(OwnedHandleTest, ClosesOnceWhenItsOwnerEnds)
{
    {
        Owned h(7);
        EXPECT_TRUE(h.IsValid());
        EXPECT_EQ(h.Get(), 7);
    }
    EXPECT_EQ(g_closed, std::vector<int>({7}));

    {
        Owned none;
        Owned failed(-1); // a failed open is never closed
        EXPECT_FALSE(none.IsValid());
        EXPECT_FALSE(failed.IsValid());
    }
    EXPECT_EQ(g_closed, std::vector<int>({7}));
}

TEST_F(OwnedHandleTest, MovingHandsOverWithoutClosing)
{
    {
        Owned a(3);
        Owned b(std::move(a));
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(b.Get(), 3);
        EXPECT_TRUE(g_closed.empty());

        Owned c(9);
        c = std::move(b); // c's own handle goes, 3 moves on
        EXPECT_EQ(g_closed, std::vector<int>({9}));
        EXPECT_EQ(c.Get(), 3);

        Owned& self = c;
        c = std::move(self);
        EXPECT_EQ(c.Get(), 3) << "moving onto itself keeps the handle open";
        EXPECT_EQ(g_closed, std::vector<int>({9}));
    }
    EXPECT_EQ(g_closed, std::vector<int>({9, 3}));
}

TEST_F(OwnedHandleTest, ReleaseGivesUpWithoutClosing)
{
    {
        Owned h(5);
        EXPECT_EQ(h.Release(), 5);
        EXPECT_FALSE(h.IsValid());
        EXPECT_EQ(h.Release(), 0);
    }
    EXPECT_TRUE(g_closed.empty());
}

TEST_F(OwnedHandleTest, ResetAndReceiveCloseWhatWasHeld)
{
    Owned h(4);
    h.Reset(4); // the same handle again: still held, not closed
    EXPECT_TRUE(g_closed.empty());
    h.Reset(6);
    EXPECT_EQ(g_closed, std::vector<int>({4}));

    *h.Receive() = 8; // as a routine delivering through a pointer would
    EXPECT_EQ(g_closed, std::vector<int>({4, 6}));
    EXPECT_EQ(h.Get(), 8);
    h.Reset();
    EXPECT_EQ(g_closed, std::vector<int>({4, 6, 8}));
    h.Reset();
    EXPECT_EQ(g_closed, std::vector<int>({4, 6, 8}));
}
} // namespace
