// The ARJ reader on Windows: text members through the text-mode stream (CR LF), names that Windows would
// resolve outside the folder or to a device, and the remembered walk position with Windows file identities.
#include "ArjTestFolder.h"
#include "ToolSupport.h"

#include <windows.h>

using ArjWinTest = ArjFolderTest;

TEST_F(ArjWinTest, TextMembersGetCrLfAndStillMatchTheirCrc)
{
    // The byte 0xC4 is there to tell the two host systems apart: the same text goes in with host
    // system 0 and with 2, and only the first loses the top bit of each byte.
    Bytes text = ToBytes("first line\nsecond \xC4 line\n\nlast");
    TestMember dos = StoredMember("dos.txt", text);
    dos.fileType = 1;
    dos.hostSystem = 0;
    TestMember unix = dos;
    unix.name = "unix.txt";
    unix.hostSystem = 2;
    // No file type is set here, so the member must come out byte for byte, with its bare LF line
    // ends.
    TestMember binary = StoredMember("data.bin", text);
    std::string path = Archive(BuildArchive({dos, unix, binary}));
    ASSERT_EQ(Extract(path, 1, ""), 0);
    // 0xC4 without its top bit is 0x44, which is "D". The file differs from the stored bytes while
    // the result is still 0, so the CRC cannot be judged by what lands on disk.
    EXPECT_EQ(ReadFileBytes(PathOf("dos.txt")), ToBytes("first line\r\nsecond D line\r\n\r\nlast"));
    ASSERT_EQ(Extract(path, 2, ""), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("unix.txt")), ToBytes("first line\r\nsecond \xC4 line\r\n\r\nlast"));
    ASSERT_EQ(Extract(path, 3, ""), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("data.bin")), text);
}

TEST_F(ArjWinTest, CompressedTextMemberGetsCrLf)
{
    Bytes original = ToBytes("ab\nab\nab\n");
    // Three literals give "ab\n", then the match copies 6 bytes from 3 back and so reads bytes it
    // has just written: 3 + 6 = 9, the length of the original.
    TestMember m = PackedMember("m4.txt", 4, EncodeMethod4({Lit('a'), Lit('b'), Lit('\n'), Match(6, 3)}), original);
    m.fileType = 1;
    std::string path = Archive(BuildArchive({m}));
    ASSERT_EQ(Extract(path, 1, "out.txt"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("out.txt")), ToBytes("ab\r\nab\r\nab\r\n"));
}

// Long runs go through the CRC kernel chosen for the processor; the member's stored CRC comes from the
// bitwise definition.
TEST_F(ArjWinTest, LongMemberMatchesItsCrc)
{
    // 70001 is odd and 1 more than a multiple of 16, so a kernel that works in wider blocks also
    // has a tail to handle.
    Bytes data(70001);
    uint32_t x = 1;
    for (uint8_t& b : data)
    {
        // The fixed seed and the wrap of unsigned arithmetic give the same bytes in each run.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    std::string path = Archive(BuildArchive({StoredMember("long.bin", data)}));
    ASSERT_EQ(Extract(path, 1, ""), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("long.bin")), data);
}

TEST_F(ArjWinTest, NamesThatLeaveTheFolderOrNameADeviceAreRefused)
{
    std::filesystem::create_directories(m_folder / "inner");
    // With the inner folder current, "..\\escaped.txt" would land in the test folder and a plain
    // relative name in the inner one, so the checks after the loop know where to look.
    std::filesystem::current_path(m_folder / "inner");
    // A device name counts with an extension, with a space before it and in either case; 0xB9 and
    // 0xB3 are the superscript digits 1 and 3 in the Western code page, which Windows takes as
    // port numbers too.
    for (const char* name : {"..\\escaped.txt", "C:\\escaped.txt", "C:escaped.txt", "\\escaped.txt", "CON",
                             "nul.txt", "COM1", "lpt2.log", "AUX .txt", "COM\xB9", "lpt\xB3.txt"})
    {
        std::string path = Archive(BuildArchive({StoredMember(name, ToBytes("evil"))}), "u.arj");
        EXPECT_EQ(Extract(path, 1, ""), 101) << name;
    }
    // The result code alone would not show a file written before the refusal, so the places such a
    // file could reach are looked at as well.
    EXPECT_FALSE(FileExists(PathOf("escaped.txt")));
    EXPECT_FALSE(FileExists("C:\\escaped.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "inner"));
}

TEST_F(ArjWinTest, RememberedPositionFollowsTheFile)
{
    std::vector<TestMember> members;
    for (int i = 1; i <= 4; i++)
    {
        // The members hold 10, 20, 30 and 40 bytes, so dropping one moves the headers behind it.
        members.push_back(StoredMember("m" + std::to_string(i), Bytes(static_cast<size_t>(i * 10), 'a' + i)));
    }
    std::string path = Archive(BuildArchive(members));
    std::string name;
    // The last step goes back from 4 to 2, where a position remembered further on is of no use.
    for (int n : {1, 2, 3, 4, 2})
    {
        EXPECT_EQ(Extract(path, n, "out", &name), 0) << n;
        EXPECT_EQ(name, "m" + std::to_string(n));
    }
    // This leaves a remembered position in the old archive just before the file is replaced under
    // the same path.
    ASSERT_EQ(Extract(path, 2, "out"), 0);
    members.erase(members.begin());
    Archive(BuildArchive(members));
    // Without m1 the members are m2, m3 and m4, so number 3 is now m4 and number 4 lies past the
    // end, which gives 1.
    EXPECT_EQ(Extract(path, 3, "out", &name), 0);
    EXPECT_EQ(name, "m4");
    EXPECT_EQ(Extract(path, 4, "out"), 1);
}

TEST_F(ArjWinTest, ArchiveInAFileOf2GiBOrMoreIsFound)
{
    // A program stub, the archive, then zeros up to past 2 GiB (sparse): file positions beyond 32 bits.
    Bytes bytes(1000, 0x4D);
    Bytes archive =
        BuildArchive({StoredMember("a.txt", ToBytes("first")), StoredMember("b.txt", ToBytes("second"))});
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    std::string path = Archive(bytes, "big.exe");
    // The size is 2147487744 bytes, above the largest signed 32-bit value of 2147483647, although
    // the archive itself starts at offset 1000.
    std::filesystem::resize_file(path, (uint64_t(1) << 31) + 4096);
    EXPECT_EQ(CountArchiveMembers(path.c_str()), 2);
    std::string name;
    EXPECT_EQ(Extract(path, 2, "out", &name), 0);
    EXPECT_EQ(name, "b.txt");
    EXPECT_EQ(ReadFileBytes(PathOf("out")), ToBytes("second"));
}

TEST_F(ArjWinTest, ToolsTellFilesByIdentityAndTestThroughTheNullDevice)
{
    std::string path = Archive(BuildArchive({StoredMember("a.txt", ToBytes("first"))}), "Same.arj");
    // The contents equal those of Same.arj, so comparing size or bytes would wrongly call the two
    // the same file.
    Archive(BuildArchive({StoredMember("a.txt", ToBytes("first"))}), "other.arj");
    // A hard link is a second name for one file, which no comparison of path texts could find out.
    ASSERT_TRUE(CreateHardLinkA(PathOf("link.arj").c_str(), path.c_str(), nullptr));
    for (const std::string& spelling : {PathOf("SAME.ARJ"), PathOf("same.arj "),
                                        (m_folder / "." / "same.arj").string(), PathOf("link.arj"),
                                        std::string("Same.arj")})
    {
        EXPECT_TRUE(IsSameFile(spelling.c_str(), path.c_str())) << spelling;
    }
    EXPECT_FALSE(IsSameFile(PathOf("other.arj").c_str(), path.c_str()));
    EXPECT_FALSE(IsSameFile(PathOf("missing.arj").c_str(), path.c_str()));

    ArchiveTest test;
    EXPECT_TRUE(TestArchive(path.c_str(), &test));
    EXPECT_EQ(test.nCount, 1);
    // The three entries are Same.arj, other.arj and the hard link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 3); // nothing written here

    // The target exists, so a plain rename that refuses to overwrite would fail here.
    ASSERT_TRUE(MoveReplacing(PathOf("other.arj").c_str(), path.c_str()));
    EXPECT_FALSE(FileExists(PathOf("other.arj")));
}
