// The extraction driver: result codes, the member tests, stored copies, output modes, name parts, and the
// position remembered between calls.
#include "ArjTestFolder.h"

#include <filesystem>

#ifndef _WIN32
#include <dirent.h>
#endif

using ArjExtractTest = ArjFolderTest;

// Each case changes one otherwise good stored member that sits second in its archive. The count
// stays 2 throughout: a member that cannot be extracted still takes up a number, and its name
// comes back along with the failure code.
TEST_F(ArjExtractTest, UnsupportedMembersAreCountedButNotExtracted)
{
    struct Case
    {
        const char* what;
        void (*change)(TestMember&);
        int expected;
    };
    // The cases with two reasons pin the order of the tests. Version 4 with encryption gives 114,
    // so the version is looked at before the encryption flag; encryption with an unknown method on
    // a folder entry gives 108, so the flag comes before method and file type. Flags 0xFE set
    // every bit except 0x01 and still extract, so only that lowest bit refuses a member.
    const std::vector<Case> cases = {
        {"encrypted", [](TestMember& m) { m.flags = 0x01; }, 108},
        {"folder entry", [](TestMember& m) { m.fileType = 3; }, 113},
        {"needs version 4", [](TestMember& m) { m.minVersion = 4; }, 114},
        {"needs version 4, encrypted too", [](TestMember& m) { m.minVersion = 4, m.flags = 0x01; }, 114},
        {"encrypted method 9 folder", [](TestMember& m) { m.flags = 0x01, m.method = 9, m.fileType = 3; }, 108},
        {"method 5", [](TestMember& m) { m.method = 5; }, 112},
        {"method 4 by archiver version 1", [](TestMember& m) { m.method = 4, m.archiverVersion = 1; }, 112},
        {"method 4 by archiver version 2", [](TestMember& m) { m.method = 4, m.archiverVersion = 2; }, 0},
        {"other flag bits", [](TestMember& m) { m.flags = 0xFE; }, 0},
    };
    Bytes original = ToBytes("data");
    Bytes method4 = EncodeMethod4({Lit('d'), Lit('a'), Lit('t'), Lit('a')});
    for (const Case& c : cases)
    {
        TestMember m = PackedMember("member.bin", 0, original, original);
        c.change(m);
        // The method is known only after the case has run its change, so the packed form goes in
        // here. It decodes to the same "data", which leaves the original size and CRC set above
        // correct.
        if (m.method == 4)
        {
            m.data = method4;
        }
        // The case text doubles as the archive's file name, so it must not contain a slash.
        std::string path = Archive(BuildArchive({StoredMember("first", original), m}), c.what);
        EXPECT_EQ(CountArchiveMembers(path.c_str()), 2) << c.what;
        std::string name;
        EXPECT_EQ(Extract(path, 2, "", &name), c.expected) << c.what;
        EXPECT_EQ(name, "member.bin") << c.what;
        EXPECT_EQ(FileExists(PathOf("member.bin")), c.expected == 0) << c.what;
        // A file left by a case that succeeds would make a later failing case look as if it had
        // written output.
        std::filesystem::remove(PathOf("member.bin"));
    }
}

// The fourth member is intact, but it can be reached only through the third header. The walk
// therefore counts 2, and number 4 is as absent as number 3.
TEST_F(ArjExtractTest, DamagedThirdHeaderEndsTheWalkThere)
{
    TestMember third = StoredMember("c.txt", ToBytes("ccc"));
    third.badHeaderCrc = true;
    std::string path = Archive(BuildArchive(
        {StoredMember("a.txt", ToBytes("a")), StoredMember("b.txt", ToBytes("bb")), third,
         StoredMember("d.txt", ToBytes("d"))}));
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 2);
    std::string name;
    EXPECT_EQ(Extract(path, 2, "out", &name), 0);
    EXPECT_EQ(name, "b.txt");
    EXPECT_EQ(ReadFileBytes(PathOf("out")), ToBytes("bb"));
    // Past the damage: 1, and the name handed back is still that of the last member extracted.
    for (int n : {3, 4, 0, -1})
    {
        EXPECT_EQ(Extract(path, n, "none", &name), 1) << n;
        EXPECT_EQ(name, "b.txt") << n;
    }
    EXPECT_FALSE(FileExists(PathOf("none")));
    // Going back to a lower number must still work after the failed calls.
    EXPECT_EQ(Extract(path, 1, "out", &name), 0);
    EXPECT_EQ(name, "a.txt");
}

TEST_F(ArjExtractTest, EmptyOutputPathWritesUnderTheNamePart)
{
    TestMember deep = StoredMember("dir/sub/file.txt", ToBytes("deep"));
    // "dir/sub/" is 8 characters long, so position 8 is where "file.txt" begins; only that part
    // names the output, and no folders are needed.
    deep.entryPos = 8;
    TestMember empty = StoredMember("empty.dat", {});
    std::string path = Archive(BuildArchive({deep, empty}));
    std::string name;
    EXPECT_EQ(Extract(path, 1, "", &name), 0);
    EXPECT_EQ(name, "file.txt");
    EXPECT_EQ(ReadFileBytes(PathOf("file.txt")), ToBytes("deep"));
    EXPECT_EQ(Extract(path, 2, "", &name), 0);
    EXPECT_EQ(name, "empty.dat");
    EXPECT_TRUE(ReadFileBytes(PathOf("empty.dat")).empty());
}

TEST_F(ArjExtractTest, UnsafeNamePartsAreRefusedWithoutOutput)
{
    struct Case
    {
        std::string name;
        int16_t entryPos;
    };
    // The position selects the name part that is judged. "a/b.txt" at 0 keeps its separator,
    // "dir/" at 4 leaves an empty name, and "x.txt" at 6 starts beyond the terminating zero at
    // index 5. Device names count in either letter case, with anything after the first dot and
    // with spaces before it.
    const std::vector<Case> unsafe = {
        {"..\\x.dll", 0}, {"C:\\x.dll", 0}, {"\\x.dll", 0},  {"C:x.dll", 0},     {"a/b.txt", 0},
        {"dir/", 4},      {"..", 0},        {".", 0},        {"...", 0},         {"CON", 0},
        {"nul.txt", 0},   {"Aux.", 0},      {"prn", 0},      {"com1", 0},        {"COM9.log", 0},
        {"lpt1", 0},      {"LPT9.x.y", 0},  {"con .txt", 0}, {"CONOUT$", 0},     {"tab\there", 0},
        {"x.txt", 6},     {"x.txt", -1},    {std::string(300, 'n'), 0},
        // Superscripts one, two and three after COM or LPT name devices too, in a Windows code page or UTF-8.
        {"COM\xB9", 0},  {"lpt\xB2.txt", 0}, {"Com\xB3 .log", 0}, {"COM\xC2\xB9", 0}, {"LPT\xC2\xB3.x", 0},
    };
    for (const Case& c : unsafe)
    {
        TestMember m = StoredMember(c.name, ToBytes("evil"));
        m.entryPos = c.entryPos;
        std::string path = Archive(BuildArchive({m}), "u.arj");
        std::error_code ec;
        std::filesystem::remove(PathOf("out"), ec);
        EXPECT_EQ(Extract(path, 1, ""), 101) << c.name;
        // The name part is judged even when the caller supplies an output path of its own, so both
        // calls give 101.
        EXPECT_EQ(Extract(path, 1, "out"), 101) << c.name;
        EXPECT_FALSE(FileExists(PathOf("out"))) << c.name;
        // The one entry allowed in the folder is u.arj, which each case overwrites. The count also
        // catches output under an unexpected name, which a test for "out" alone would miss.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1) << c.name;
    }
    // Near misses that must stay usable: digits outside 1 to 9, a longer word that begins with
    // CON, names with dots that are not dots alone, and bytes close to the superscripts.
    for (const char* name :
         {"CONFIG.SYS", "com0", "LPT10", "console.txt", ".profile", "a..b", "COM\xBC", "LPT\xC2\xB4"})
    {
        std::string path = Archive(BuildArchive({StoredMember(name, ToBytes("fine"))}), "s.arj");
        EXPECT_EQ(Extract(path, 1, ""), 0) << name;
        EXPECT_EQ(ReadFileBytes(PathOf(name)), ToBytes("fine")) << name;
    }
}

TEST_F(ArjExtractTest, TextMembersClearBit7UnlessFromHostSystem2)
{
    // 0xC4 without bit 7 is 0x44, the letter D, hence "line D" below. The newlines are the same in
    // both results, so no line-end conversion takes place.
    Bytes original = ToBytes("line \xC4\nnext\n");
    TestMember dos = StoredMember("dos.txt", original);
    dos.fileType = 1;
    dos.hostSystem = 0;
    // Copied after the DOS fields are set, so the two members differ in name and host system only.
    TestMember unix = dos;
    unix.name = "unix.txt";
    unix.hostSystem = 2;
    std::string path = Archive(BuildArchive({dos, unix}));
    EXPECT_EQ(Extract(path, 1, ""), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("dos.txt")), ToBytes("line D\nnext\n"));
    EXPECT_EQ(Extract(path, 2, ""), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("unix.txt")), original);
}

TEST_F(ArjExtractTest, TruncatedStoredMemberKeepsTheWholeChunksRead)
{
    // Member data at file offset 10000: chunks end at 12288, 16384, 20480, ...; the file ends at 17000.
    Bytes content(20000);
    for (size_t i = 0; i < content.size(); i++)
    {
        content[i] = static_cast<uint8_t>(i * 7);
    }
    Bytes archive = BuildArchive({StoredMember("s.bin", content)});
    size_t dataOffset = archive.size() - 4 - content.size(); // before it: the end-of-archive header
    // The filler is sized so that filler plus headers come to exactly 10000 bytes, which puts the
    // first data byte at that offset.
    Bytes file(10000 - dataOffset, 'M');
    // The headers and the first 7000 data bytes are kept, so the file ends at 10000 + 7000 =
    // 17000.
    file.insert(file.end(), archive.begin(), archive.begin() + static_cast<long>(dataOffset + 7000));
    std::string path = Archive(file);
    EXPECT_EQ(Extract(path, 1, "out"), 104);
    Bytes out = ReadFileBytes(PathOf("out"));
    // From 10000 to 12288 are 2288 bytes, and from 12288 to 16384 another 4096. The remaining 616
    // bytes up to 17000 do not fill their chunk and are not written.
    EXPECT_EQ(out.size(), 2288u + 4096u);
    EXPECT_EQ(out, Bytes(content.begin(), content.begin() + 2288 + 4096));
    // Whole, the same member copies exactly.
    std::string whole = Archive(BuildArchive({StoredMember("s.bin", content)}), "whole.arj");
    EXPECT_EQ(Extract(whole, 1, "out"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("out")), content);
}

TEST_F(ArjExtractTest, PathsThatCannotBeUsedGive103)
{
    std::string path = Archive(BuildArchive({StoredMember("a.txt", ToBytes("a"))}));
    EXPECT_EQ(Extract(path, 1, "missing-folder/out"), 103);
    EXPECT_EQ(Extract(path, 1, std::string(300, 'o')), 103);
    EXPECT_EQ(Extract(PathOf("no-such.arj"), 1, "out"), 103);
    std::string longArchive = "/" + std::string(600, 'a');
    // An archive that cannot be opened gives plain 103 when counting, whereas failures in the main
    // header come back negated.
    EXPECT_EQ(CountArchiveMembers(longArchive.c_str()), 103);
    EXPECT_EQ(ExtractArchiveMember(longArchive.c_str(), 1, "", nullptr), 103);
    EXPECT_FALSE(FileExists(PathOf("out")));
}

#ifndef _WIN32
TEST_F(ArjExtractTest, NoCallLeavesAFileOpen)
{
    auto openFiles = [] {
        // The count includes the dot entries and the descriptor of this directory stream itself.
        // Both are there in each call, so they cancel out when before and after are compared.
        int n = 0;
        DIR* d = opendir("/proc/self/fd");
        while (readdir(d) != nullptr)
        {
            n++;
        }
        closedir(d);
        return n;
    };
    TestMember bad = StoredMember("c.txt", ToBytes("c"));
    bad.dataCrc ^= 1;
    std::string path = Archive(BuildArchive({StoredMember("a.txt", ToBytes("a")), bad}));
    Bytes mainHeader = HeaderBlock(TestMember{});
    std::string cut = Archive(Bytes(mainHeader.begin(), mainHeader.end() - 1), "cut");
    // The calls below leave at different points: after a complete walk, in a cut main header, at
    // an output that cannot be created, after a CRC mismatch and past the last member. Whatever is
    // remembered between calls must not hold the archive open.
    int before = openFiles();
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 2);
    EXPECT_EQ(CountArchiveMembers(cut.c_str()), -104);
    EXPECT_EQ(Extract(path, 1, "missing/out"), 103);
    EXPECT_EQ(Extract(path, 2, "out"), 106);
    EXPECT_EQ(Extract(path, 3, "out"), 1);
    EXPECT_EQ(Extract(cut, 1, "out"), 104);
    EXPECT_EQ(openFiles(), before);
}
#endif

TEST_F(ArjExtractTest, MemberResultsDoNotDependOnEarlierCalls)
{
    // Two damaged method-1 members whose code data reaches tables that an earlier member could have left.
    const std::string path = std::string(ZN_ARJ_TEST_DATA) + "/history-dependent.arj";
    ASSERT_EQ(CountArchiveMembers(path.c_str()), 2);
    // The orders put each member first, after the other and after itself, so tables left by either
    // one would get a chance to change the result.
    for (const std::vector<int>& order : std::vector<std::vector<int>>{{1, 2}, {2, 1}, {2, 2, 1, 1, 2}})
    {
        for (int n : order)
        {
            EXPECT_EQ(Extract(path, n, "out"), 102) << "member " << n;
        }
    }
}

TEST_F(ArjExtractTest, RememberedPositionGivesTheResultsOfAFullWalk)
{
    std::vector<TestMember> members;
    for (int i = 1; i <= 6; i++)
    {
        // Name, length and fill byte all depend on the number, so landing on the wrong member
        // shows in each check.
        members.push_back(StoredMember("m" + std::to_string(i), Bytes(static_cast<size_t>(i * 100), 'a' + i)));
    }
    std::string path = Archive(BuildArchive(members));
    std::string name;
    // The sequence steps forward by one, skips ahead, runs past the end, goes back, and repeats a
    // number.
    for (int n : {1, 2, 3, 5, 6, 7, 2, 4, 4, 1, 6})
    {
        int nResult = Extract(path, n, "out", &name);
        if (n > 6)
        {
            EXPECT_EQ(nResult, 1);
            continue;
        }
        EXPECT_EQ(nResult, 0) << n;
        EXPECT_EQ(name, "m" + std::to_string(n));
        EXPECT_EQ(ReadFileBytes(PathOf("out")), Bytes(static_cast<size_t>(n * 100), 'a' + n)) << n;
    }

    // The same path with other contents: another size, then the same size with another write time.
    ASSERT_EQ(Extract(path, 3, "out"), 0);
    // Without m1 the old member 5 becomes number 4, and the position remembered from the previous
    // call no longer fits the file.
    members.erase(members.begin());
    Archive(BuildArchive(members));
    EXPECT_EQ(Extract(path, 4, "out", &name), 0);
    EXPECT_EQ(name, "m5");

    // Name and data are as long as those of m5, so the file size does not change and only the
    // write time tells the two archives apart.
    members[3] = StoredMember("x5", Bytes(500, 'x'));
    auto time = std::filesystem::last_write_time(path);
    Archive(BuildArchive(members));
    // The time is set explicitly because two quick writes may get the same time stamp.
    std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
    EXPECT_EQ(Extract(path, 4, "out", &name), 0);
    EXPECT_EQ(name, "x5");
    EXPECT_EQ(ReadFileBytes(PathOf("out")), Bytes(500, 'x'));

    // A member header that became damaged ends the walk as it would from the start.
    ASSERT_EQ(Extract(path, 1, "out"), 0);
    // Index 1 is member 2, so number 3 lies behind the damage while number 1 stays reachable.
    members[1].badHeaderCrc = true;
    Archive(BuildArchive(members));
    std::filesystem::last_write_time(path, time + std::chrono::seconds(9));
    EXPECT_EQ(Extract(path, 3, "out"), 1);
    EXPECT_EQ(Extract(path, 1, "out"), 0);

    // Rewritten in place to the same size with its last-write time put back, as a copy that keeps times does:
    // the member boundaries moved, and only a walk from the start finds the second member.
    std::string same = Archive(BuildArchive({StoredMember("a", Bytes(10, 'a')), StoredMember("b", Bytes(20, 'b'))}),
                               "same.arj");
    auto kept = std::filesystem::last_write_time(same);
    ASSERT_EQ(Extract(same, 1, "out"), 0);
    // The data lengths 10 and 20 change places: the total is equal, but the second header now
    // starts 10 bytes later, where the old position points into the first member's data.
    Archive(BuildArchive({StoredMember("a", Bytes(20, 'a')), StoredMember("b", Bytes(10, 'b'))}), "same.arj");
    std::filesystem::last_write_time(same, kept);
    EXPECT_EQ(Extract(same, 2, "out", &name), 0);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(ReadFileBytes(PathOf("out")), Bytes(10, 'b'));
}
