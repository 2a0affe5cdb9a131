// What znarj and znstamp share: escaped names, file identity and the test of a whole archive.
#include "ArjTestFolder.h"
#include "ToolSupport.h"

#include <filesystem>

using ToolSupportTest = ArjFolderTest;

// Bytes outside printable ASCII come out as \x and two lower-case hex digits. A backslash is
// doubled, so a name that really holds the characters \x1b can't be mistaken for an escaped byte.
TEST(EscapeNameTest, KeepsPrintableAsciiOnly)
{
    EXPECT_EQ(EscapeName("dir/file name.txt"), "dir/file name.txt");
    EXPECT_EQ(EscapeName("a\x1b[2Jb"), "a\\x1b[2Jb");
    // 0x7f lies just past the last printable character, 0x7e, so it is escaped like the control
    // bytes below 0x20.
    EXPECT_EQ(EscapeName("line\nnext\ttab\x7f"), "line\\x0anext\\x09tab\\x7f");
    EXPECT_EQ(EscapeName("dos\\path"), "dos\\\\path");
    // Bytes from 0x80 up are negative where char is signed; they must still give two digits
    // (\xe9), not a sign-extended value.
    EXPECT_EQ(EscapeName("caf\xE9 \x9b"), "caf\\xe9 \\x9b");
}

TEST_F(ToolSupportTest, SameFileComparesIdentityNotNames)
{
    std::string a = Archive(ToBytes("a"), "a.bin");
    // Same content under another name: a comparison by content would wrongly call these two files
    // the same.
    Archive(ToBytes("a"), "copy.bin");
    // The folder has to exist, or sub/../a.bin would not resolve on systems that look up each path
    // component.
    std::filesystem::create_directories(m_folder / "sub");
    std::filesystem::create_hard_link(a, PathOf("link.bin"));
    EXPECT_TRUE(IsSameFile(a.c_str(), a.c_str()));
    EXPECT_TRUE(IsSameFile(a.c_str(), PathOf("sub/../a.bin").c_str()));
    EXPECT_TRUE(IsSameFile(a.c_str(), PathOf("link.bin").c_str()));
    EXPECT_FALSE(IsSameFile(a.c_str(), PathOf("copy.bin").c_str()));
    EXPECT_FALSE(IsSameFile(a.c_str(), PathOf("missing.bin").c_str()));
    // A missing file has no identity to compare, so even equal paths give false.
    EXPECT_FALSE(IsSameFile(PathOf("missing.bin").c_str(), PathOf("missing.bin").c_str()));
}

TEST_F(ToolSupportTest, ArchiveTestCoversEveryMemberAndTheEnd)
{
    TestMember wrongCrc = StoredMember("c.txt", ToBytes("ccc"));
    // One flipped bit in the stored CRC leaves the data readable but makes the check fail with
    // 106.
    wrongCrc.dataCrc ^= 1;
    Bytes whole = BuildArchive({StoredMember("a.txt", ToBytes("a")), StoredMember("b.txt", ToBytes("bb"))});
    Bytes cut = whole;
    // The 4 bytes are the end header; the next 10 are the two data bytes "bb" and the last 8 bytes
    // of the header before them.
    cut.resize(cut.size() - 4 - 10); // inside the second member's header
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool good;
        // Negative when the file is no archive: -111 here goes with a walk end of 111. A walk that
        // reaches the end header ends with 0, one that breaks off with 104.
        int16_t count;
        int walkEnd;
        int failed;
        // Member numbers start at 1, so 0 means no member failed. In the CRC case members 2 and 3
        // both fail, and the first failure stays 2 with code 106: later members are still tested
        // but don't overwrite it.
        int firstFailure;
        int firstCode;
    };
    const std::vector<Case> cases = {
        {"whole", whole, true, 2, 0, 0, 0, 0},
        {"no members", BuildArchive({}), true, 0, 0, 0, 0, 0},
        {"cut inside a member header", cut, false, 1, 104, 0, 0, 0},
        {"no end-of-archive header", BuildArchive({StoredMember("a.txt", ToBytes("a"))}, false), false, 1,
         104, 0, 0, 0},
        {"a member fails its CRC",
         BuildArchive({StoredMember("a.txt", ToBytes("a")), wrongCrc, StoredMember("CON", ToBytes("d"))}),
         false, 3, 0, 2, 2, 106},
        {"no archive", ToBytes("just text"), false, -111, 111, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Each case reuses the same file name, which is why the folder count at the end of the
        // test is 1.
        std::string path = Archive(c.bytes, "t.arj");
        ArchiveTest test;
        std::vector<std::string> visited;
        bool bGood = TestArchive(
            path.c_str(), &test,
            [](void* ctx, int32_t n, int nResult, const char* name)
            {
                static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(n) + " " +
                                                                       std::to_string(nResult) + " " + name);
            },
            &visited);
        EXPECT_EQ(bGood, c.good) << c.what;
        // True even for plain text: opening the file and recognising an archive in it are reported
        // separately.
        EXPECT_TRUE(test.bOpened) << c.what;
        EXPECT_EQ(test.nCount, c.count) << c.what;
        EXPECT_EQ(test.nWalkEnd, c.walkEnd) << c.what;
        EXPECT_EQ(test.nFailedMembers, c.failed) << c.what;
        EXPECT_EQ(test.nFirstFailure, c.firstFailure) << c.what;
        EXPECT_EQ(test.nFirstCode, c.firstCode) << c.what;
        // Failed members are visited too. A negative count means no visits; cast directly to
        // size_t it would become a huge number.
        EXPECT_EQ(visited.size(), static_cast<size_t>(c.count > 0 ? c.count : 0)) << c.what;
        EXPECT_EQ(DescribeArchiveTest(test).empty(), c.good) << c.what;
    }
    ArchiveTest test;
    EXPECT_FALSE(TestArchive(PathOf("missing.arj").c_str(), &test));
    EXPECT_FALSE(test.bOpened);
    EXPECT_EQ(DescribeArchiveTest(test), "cannot open the archive");
    // Testing writes nothing beside the archives.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);
}

// The reader's count is 16 bits wide: an archive of more members than it holds must not test good, whether
// the count wraps to a negative number or to a small one that looks usable.
TEST_F(ToolSupportTest, MoreMembersThanTheCountHoldsFailTheTest)
{
    struct Case
    {
        int32_t members;
        bool good;
        int16_t count;
    };
    // 32767 is the largest 16-bit count. 32768 wraps to -32768, and 65537 - 65536 leaves 1, which
    // the sign alone would not reveal.
    for (const Case& c : {Case{32767, true, 32767}, Case{32768, false, -32768}, Case{65537, false, 1}})
    {
        std::vector<TestMember> members(static_cast<size_t>(c.members), StoredMember("e", {}));
        std::string path = Archive(BuildArchive(members), "many.arj");
        MemberWalk walk = WalkArchiveMembers(path.c_str());
        EXPECT_EQ(walk.nCount, c.count) << c.members;
        // The walked number is wider than the count and keeps the true total, so the overflow
        // shows as a difference between the two.
        EXPECT_EQ(walk.nWalked, c.members) << c.members;
        EXPECT_EQ(CountOverflows(walk), !c.good) << c.members;
        ArchiveTest test;
        int32_t nVisited = 0;
        bool bGood = TestArchive(
            path.c_str(), &test, [](void* ctx, int32_t, int, const char*) { ++*static_cast<int32_t*>(ctx); },
            &nVisited);
        EXPECT_EQ(bGood, c.good) << c.members;
        EXPECT_EQ(test.nWalked, c.members) << c.members;
        // An overflowing archive is turned down before any member is tested, so the callback never
        // runs.
        EXPECT_EQ(nVisited, c.good ? c.members : 0) << c.members;
        EXPECT_EQ(DescribeArchiveTest(test),
                  c.good ? ""
                         : std::to_string(c.members) +
                               " members: more than the reader's count can hold (it gives " +
                               std::to_string(c.count) + ")")
            << c.members;
    }
}
