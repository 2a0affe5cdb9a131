// Finding the archive in a file and reading its header blocks, seen through the entry points.
#include "ArjTestFolder.h"

#include <vector>

namespace
{

// One callback call's values. The name is held as a string of its own, so a row does not depend on
// the pointer passed to the callback.
struct ListedMember
{
    int number;
    int method;
    uint32_t size;
    std::string name;
};

// Collects the listing in archive order. The vector is returned, so the count or failure code goes
// out through pResult.
std::vector<ListedMember> List(const std::string& archive, int16_t* pResult)
{
    std::vector<ListedMember> members;
    *pResult = ListArchiveMembers(
        archive.c_str(),
        [](void* ctx, int32_t n, int method, uint32_t size, const char* name) {
            // The lambda captures nothing, so that it converts to a plain function pointer; the
            // vector reaches it through the context argument.
            static_cast<std::vector<ListedMember>*>(ctx)->push_back({n, method, size, name});
        },
        &members);
    return members;
}

Bytes TwoStoredMembers()
{
    return BuildArchive({StoredMember("one.txt", ToBytes("first")), StoredMember("two.txt", ToBytes("second"))});
}

Bytes WithPrefix(const Bytes& prefix, const Bytes& archive)
{
    Bytes out = prefix;
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

} // namespace

using ArjHeaderTest = ArjFolderTest;

// The stubs of 400000 and 500000 bytes lie on either side of the search limit. A refused candidate
// must not end the search or make it jump over the real header close behind.
TEST_F(ArjHeaderTest, FindsTheArchiveWithinTheSearchWindowOnly)
{
    struct Case
    {
        const char* what;
        Bytes prefix;
        int expectedCount;
    };
    // The search has to resume within the refused candidate, since the real header begins only two
    // bytes after the false id.
    const Bytes falseSize = {0x60, 0xEA}; // its size word is the real header's id, 0xEA60: above 2600
    // Id, size 5, five data bytes and a CRC of 0, which is not the CRC-32 of 1, 2, 3, 4, 5. The
    // size is acceptable here, so only the CRC can refuse the candidate.
    Bytes falseCrc = {0x60, 0xEA, 0x05, 0x00, 1, 2, 3, 4, 5, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"at offset 0", {}, 2},
        {"behind a 400000-byte stub", Bytes(400000, 0x4D), 2},
        {"behind a false candidate with a size above 2600", falseSize, 2},
        {"behind a false candidate whose CRC differs", falseCrc, 2},
        {"at offset 500000", Bytes(500000, 0x4D), -111},
    };
    for (const Case& c : cases)
    {
        std::string path = Archive(WithPrefix(c.prefix, TwoStoredMembers()), "s" + std::to_string(&c - &cases[0]));
        EXPECT_EQ(CountArchiveMembers(path.c_str()), c.expectedCount) << c.what;
        // The same failure is 111 from an extraction and -111 from a count, where negative values
        // keep it apart from a number of members.
        EXPECT_EQ(Extract(path, 2, "out"), c.expectedCount == 2 ? 0 : 111) << c.what;
    }
}

TEST_F(ArjHeaderTest, TinyOrForeignFilesHoldNoArchive)
{
    // The first three files end before a header's id and size could be read in full; the last is
    // longer but contains no id.
    for (const Bytes& bytes : {Bytes{}, Bytes{0x60}, Bytes{0x60, 0xEA}, ToBytes("just some text, no archive")})
    {
        std::string path = Archive(bytes, "f" + std::to_string(bytes.size()));
        EXPECT_EQ(CountArchiveMembers(path.c_str()), -111);
        EXPECT_EQ(Extract(path, 1, "out"), 111);
        EXPECT_FALSE(FileExists(PathOf("out")));
    }
}

TEST_F(ArjHeaderTest, ArchiveThatStartsWithItsEndGives100)
{
    // A header size of 0 marks the end of an archive. Standing where the main header belongs, it
    // is still recognised, so the result is 100 and not the 111 of a file without an archive.
    std::string path = Archive({0x60, 0xEA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(CountArchiveMembers(path.c_str()), -100);
    EXPECT_EQ(Extract(path, 1, "out"), 100);
}

TEST_F(ArjHeaderTest, EmptyArchiveCountsZeroMembers)
{
    // Main header and end marker only: a count of 0 is a success here, while asking for member 1
    // gives 1.
    std::string path = Archive(BuildArchive({}));
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 0);
    EXPECT_EQ(Extract(path, 1, "out"), 1);
}

TEST_F(ArjHeaderTest, MainHeaderFailuresComeBackNegatedWhenCounting)
{
    // A main header whose extended-header list is cut off by the end of the file: 104.
    Bytes cut = HeaderBlock(TestMember{});
    cut.resize(cut.size() - 2);
    // A main header too short to hold the fixed fields: 101.
    TestMember shortMain;
    shortMain.basicHeaderSize = 20;
    shortMain.firstPartSize = 10;
    Bytes shortBlock = HeaderBlock(shortMain);
    // An end-of-archive header follows, so the file does not simply stop after the short main
    // header.
    shortBlock.insert(shortBlock.end(), {0x60, 0xEA, 0, 0});

    // A successful count first, so that a stale member counter could not mask the failures.
    std::string good = Archive(TwoStoredMembers(), "good.arj");
    ASSERT_EQ(CountArchiveMembers(good.c_str()), 2);
    EXPECT_EQ(CountArchiveMembers(Archive(cut, "cut.arj").c_str()), -104);
    EXPECT_EQ(CountArchiveMembers(Archive(shortBlock, "short.arj").c_str()), -101);
    // Uses the file written by the count just above, so the two lines must stay in this order.
    EXPECT_EQ(Extract(PathOf("short.arj"), 1, "out"), 101);
    EXPECT_EQ(CountArchiveMembers(PathOf("missing.arj").c_str()), 103);
}

TEST_F(ArjHeaderTest, HeaderSizeLimitIs2600)
{
    TestMember fits = StoredMember("fits.txt", ToBytes("x"));
    fits.basicHeaderSize = 2600;
    TestMember tooBig = StoredMember("big.txt", ToBytes("y"));
    // One byte over the limit ends the walk like a damaged header, so the good third member is not
    // counted either.
    tooBig.basicHeaderSize = 2601;
    std::string path = Archive(BuildArchive({fits, tooBig, StoredMember("after.txt", ToBytes("z"))}));
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 1);
    EXPECT_EQ(Extract(path, 1, "out"), 0);
    EXPECT_EQ(Extract(path, 2, "out2"), 1);
    EXPECT_FALSE(FileExists(PathOf("out2")));
}

TEST_F(ArjHeaderTest, MalformedMemberHeadersEndTheWalk)
{
    TestMember nameOutside = StoredMember("x.txt", ToBytes("x"));
    nameOutside.firstPartSize = 200; // the name would start past the header's end
    nameOutside.basicHeaderSize = 60;
    TestMember unterminated = StoredMember("y.txt", ToBytes("y"));
    unterminated.basicHeaderSize = 35; // cuts the name before its zero byte
    TestMember badCrc = StoredMember("z.txt", ToBytes("z"));
    badCrc.badHeaderCrc = true;
    // Three different faults, one outcome: the walk stops before the bad member, number 2 gives 1,
    // and the member ahead of it still extracts.
    for (const TestMember& bad : {nameOutside, unterminated, badCrc})
    {
        std::string path = Archive(BuildArchive({StoredMember("ok.txt", ToBytes("ok")), bad}), bad.name + ".arj");
        EXPECT_EQ(CountArchiveMembers(path.c_str()), 1) << bad.name;
        EXPECT_EQ(Extract(path, 2, "out"), 1) << bad.name;
        EXPECT_EQ(Extract(path, 1, "out"), 0) << bad.name;
    }
}

TEST_F(ArjHeaderTest, ExtendedHeadersAreSteppedOver)
{
    TestMember m = StoredMember("data.bin", ToBytes("payload"));
    // The contents are made of the two id bytes, 0x60 and 0xEA, and the lengths differ, so the
    // payload is found only by following the sizes of both headers.
    m.extendedHeaders = {Bytes(10, 0x60), Bytes(300, 0xEA)};
    std::string path =
        Archive(BuildArchive({m, StoredMember("next.txt", ToBytes("next"))}, true, {Bytes(7, 0x60)}));
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 2);
    EXPECT_EQ(Extract(path, 1, "one"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("one")), ToBytes("payload"));
    EXPECT_EQ(Extract(path, 2, "two"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("two")), ToBytes("next"));
}

TEST_F(ArjHeaderTest, LongNameIsCutTo511AndTheWalkGoesOn)
{
    TestMember longName = StoredMember(std::string(600, 'n'), ToBytes("x"));
    // The comment comes after the name in the header. Neither the 89 characters cut from the name
    // nor this text may shift where the next member is looked for.
    longName.comment = "a comment after the long name";
    std::string path = Archive(BuildArchive({longName, StoredMember("b.txt", ToBytes("b"))}));
    int16_t nResult;
    std::vector<ListedMember> members = List(path, &nResult);
    ASSERT_EQ(nResult, 2);
    EXPECT_EQ(members[0].name, std::string(511, 'n'));
    EXPECT_EQ(members[1].name, "b.txt");
    EXPECT_EQ(Extract(path, 2, "out"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("out")), ToBytes("b"));
}

TEST_F(ArjHeaderTest, NamesKeepBit7OnlyFromHostSystem2)
{
    TestMember dos = StoredMember("caf\xE9.txt", ToBytes("1"));
    dos.hostSystem = 0;
    TestMember unix = StoredMember("caf\xE9.txt", ToBytes("2"));
    std::string path = Archive(BuildArchive({dos, unix}));
    int16_t nResult;
    std::vector<ListedMember> members = List(path, &nResult);
    ASSERT_EQ(nResult, 2);
    // 0xE9 without bit 7 is 0x69, the letter i. The extraction below creates its file under this
    // changed name too.
    EXPECT_EQ(members[0].name, "cafi.txt");
    EXPECT_EQ(members[1].name, "caf\xE9.txt");
    std::string name;
    EXPECT_EQ(Extract(path, 1, "", &name), 0);
    EXPECT_EQ(name, "cafi.txt");
    EXPECT_EQ(ReadFileBytes(PathOf("cafi.txt")), ToBytes("1"));
}

TEST_F(ArjHeaderTest, ListingReportsMethodSizeAndStoredName)
{
    // A method 4 literal takes a flag bit and 8 bits, so the packed data is longer than one byte;
    // the listed size of 1 is the original size.
    TestMember packed = PackedMember("dir/sub/file.bin", 4, EncodeMethod4({Lit('a')}), ToBytes("a"));
    packed.entryPos = 8;
    std::string path = Archive(BuildArchive({StoredMember("a.txt", ToBytes("abc")), packed}));
    int16_t nResult;
    std::vector<ListedMember> members = List(path, &nResult);
    ASSERT_EQ(nResult, 2);
    EXPECT_EQ(members[1].number, 2);
    EXPECT_EQ(members[1].method, 4);
    EXPECT_EQ(members[1].size, 1u);
    // The listing gives the full stored name, although the entry position 8 would select just
    // "file.bin" for extraction.
    EXPECT_EQ(members[1].name, "dir/sub/file.bin");
}

TEST_F(ArjHeaderTest, ArchiveCutAfterAMemberHasNoEndMarker)
{
    std::string path = Archive(BuildArchive({StoredMember("a.txt", ToBytes("abc"))}, false));
    // Running into the end of the file does not turn the count into a failure; the walk-end value
    // checked in the next test is what tells the difference.
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 1);
    EXPECT_EQ(Extract(path, 1, "out"), 0);
    EXPECT_EQ(Extract(path, 2, "out2"), 1);
}

TEST_F(ArjHeaderTest, WalkEndTellsWhetherTheEndOfArchiveHeaderWasReached)
{
    Bytes whole = TwoStoredMembers();
    Bytes cutInHeader = whole;
    // This removes the 4-byte end marker, the 6 bytes of "second" and the last 14 bytes of its
    // header block.
    cutInHeader.resize(whole.size() - 4 - 20); // inside the second member's header
    TestMember badCrc = StoredMember("b.txt", ToBytes("b"));
    badCrc.badHeaderCrc = true;
    Bytes badId = whole;
    badId.at(badId.size() - 4) = 0x61; // the end-of-archive header's id
    struct Case
    {
        const char* what;
        Bytes bytes;
        int16_t count;
        int walkEnd;
    };
    // The count alone cannot tell a whole archive from a damaged one: "whole" and "damaged end id"
    // both give 2. The walk end separates them, with 0 for a proper end, 104 for a file that ran
    // out, 109 for a header CRC and 101 for a wrong id.
    const std::vector<Case> cases = {
        {"whole", whole, 2, 0},
        {"empty", BuildArchive({}), 0, 0},
        {"cut inside a member header", cutInHeader, 1, 104},
        {"cut after a member", BuildArchive({StoredMember("a.txt", ToBytes("a"))}, false), 1, 104},
        {"header CRC", BuildArchive({StoredMember("a.txt", ToBytes("a")), badCrc}), 1, 109},
        {"damaged end id", badId, 2, 101},
        {"no archive", ToBytes("nothing here"), -111, 111},
    };
    for (const Case& c : cases)
    {
        // No case expects -1, so a walk end that was never stored fails the check.
        int nWalkEnd = -1;
        std::string path = Archive(c.bytes, "w.arj");
        // The callback may be null when only the count and the walk end are wanted.
        EXPECT_EQ(ListArchiveMembers(path.c_str(), nullptr, nullptr, &nWalkEnd), c.count) << c.what;
        EXPECT_EQ(nWalkEnd, c.walkEnd) << c.what;
    }
    int nWalkEnd = -1;
    EXPECT_EQ(ListArchiveMembers(PathOf("missing.arj").c_str(), nullptr, nullptr, &nWalkEnd), 103);
    EXPECT_EQ(nWalkEnd, 103);
}
