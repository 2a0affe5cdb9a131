// znarj's writer: what the encoder makes must come back byte for byte through the bootstrapper's reader, and
// the archive it writes from a folder must hold the members the bootstrapper is meant to see.
#include "ArjTestFolder.h"
#include "ArjWriter.h"

#include <filesystem>
#include <fstream>
#include <random>

using ArjWriterTest = ArjFolderTest;

namespace
{

Bytes Repeat(const std::string& text, size_t nSize)
{
    Bytes b;
    while (b.size() < nSize)
    {
        b.insert(b.end(), text.begin(), text.end());
    }
    b.resize(nSize);
    return b;
}

Bytes RandomFrom(const std::string& alphabet, size_t nSize, unsigned nSeed)
{
    std::mt19937 rng(nSeed);
    Bytes b(nSize);
    for (auto& c : b)
    {
        c = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
    }
    return b;
}

// Byte k appears about as often as the k-th Fibonacci number, shuffled: the plain Huffman code of such a
// block is deeper than 16 bits.
Bytes Fibonacci()
{
    Bytes b;
    uint32_t a = 1, c = 1;
    for (int k = 0; k < 22; k++)
    {
        b.insert(b.end(), a, static_cast<uint8_t>('A' + k));
        uint32_t n = a + c;
        a = c;
        c = n;
    }
    std::shuffle(b.begin(), b.end(), std::mt19937(7));
    return b;
}

// Text with repeats at every distance up to the window and beyond it.
Bytes FarRepeats()
{
    Bytes unit = RandomFrom("abcdefghijklmnopqrstuvwxyz", 26000, 11);
    Bytes b = unit;
    b.insert(b.end(), unit.begin(), unit.end()); // 26000 back: inside the window
    Bytes other = RandomFrom("abcdefghijklmnopqrstuvwxyz", 1000, 12);
    b.insert(b.end(), other.begin(), other.end());
    b.insert(b.end(), unit.begin(), unit.begin() + 5000); // 27000 back: beyond it
    return b;
}

void PutBytes(Bytes* p, const std::vector<uint8_t>& more)
{
    p->insert(p->end(), more.begin(), more.end());
}

} // namespace

// Every kind of block the encoder can send (trees of one symbol, runs of zero lengths, matches of every
// length and distance, blocks after the first, trees it has to flatten to 16 bits) decodes to the input.
TEST_F(ArjWriterTest, EncodedDataComesBackThroughTheReader)
{
    struct Case
    {
        const char* what;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"one byte repeated (a position tree of one symbol)", Bytes(70000, 0)},
        {"no matches at all (no position tree)", RandomFrom("abcdefghijklmnopqrstuvwxyz0123456789", 3000, 1)},
        {"two bytes", ToBytes("ab")},
        {"a short text", ToBytes("Hello, hello, hello world.\n")},
        {"text of many repeats", Repeat("alpha beta gamma delta, line of text\r\n", 300000)},
        {"many blocks of literals", RandomFrom("0123456789abcdef", 200000, 2)},
        {"skewed byte counts", Fibonacci()},
        {"repeats near the window's end", FarRepeats()},
        {"every byte value", RandomFrom(std::string("\x00\x01\x02\xfe\xff", 5) + "xyz", 50000, 3)},
    };
    for (ArjPackLevel level : {kArjPackFast, kArjPackSmall})
    {
        CArjEncoder encoder(level); // one encoder for all, as for the members of one archive
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> packed;
            ArjEncodeResult result;
            ASSERT_TRUE(encoder.EncodeBuffer(c.data.data(), c.data.size(), UINT64_MAX, &result, &packed));
            EXPECT_EQ(result.qwOriginalSize, c.data.size());
            EXPECT_EQ(result.qwCompressedSize, packed.size());
            ArjMemberFields fields{1,
                                   0,
                                   static_cast<uint32_t>(packed.size()),
                                   static_cast<uint32_t>(c.data.size()),
                                   result.dwCrc,
                                   0x11A4,
                                   "dir/member.bin"};
            Bytes archive = BuildMainHeader("t.arj", 0);
            PutBytes(&archive, BuildMemberHeader(fields));
            PutBytes(&archive, packed);
            PutBytes(&archive, BuildEndHeader());
            std::string path = Archive(archive);
            std::string name;
            ASSERT_EQ(Extract(path, 1, "out.bin", &name), 0);
            EXPECT_EQ(name, "member.bin");
            EXPECT_EQ(ReadFileBytes(PathOf("out.bin")), c.data);
        }
    }
}

TEST(ArjEncoderTest, StopsAtTheOutputLimit)
{
    Bytes noise = RandomFrom(std::string(256, '\0'), 1, 0);
    noise.resize(100000);
    std::mt19937 rng(5);
    for (auto& b : noise)
    {
        b = static_cast<uint8_t>(rng());
    }
    CArjEncoder encoder(kArjPackFast);
    std::vector<uint8_t> packed;
    ArjEncodeResult result;
    EXPECT_FALSE(encoder.EncodeBuffer(noise.data(), noise.size(), noise.size(), &result, &packed));
    EXPECT_TRUE(result.bOverLimit);
    EXPECT_LT(packed.size(), noise.size());

    Bytes text = Repeat("compressible ", 100000);
    packed.clear();
    EXPECT_TRUE(encoder.EncodeBuffer(text.data(), text.size(), text.size(), &result, &packed));
    EXPECT_LT(packed.size(), text.size() / 20);
}

TEST(ArjCrcTest, MatchesTheCheckValue)
{
    const char* psz = "123456789";
    EXPECT_EQ(~UpdateArjCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(psz), 9), 0xCBF43926u);
    EXPECT_EQ(~UpdateArjCrc32(0xFFFFFFFFu, nullptr, 0), 0u);
}

namespace
{

struct Listed
{
    int nMethod;
    uint32_t dwSize;
    std::string name;
};

void Collect(void* pContext, int32_t, int nMethod, uint32_t dwOriginalSize, const char* pszName)
{
    static_cast<std::vector<Listed>*>(pContext)->push_back({nMethod, dwOriginalSize, pszName});
}

void WriteText(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path.string(), bytes);
}

} // namespace

// A folder becomes members under their paths inside it, sorted, with "/" between folders; what does not
// shrink (an empty file, noise) is stored; the archive, when it lies in the folder, is not packed into
// itself.
TEST_F(ArjWriterTest, FolderBecomesTheMembersTheReaderSees)
{
    std::filesystem::path src = m_folder / "src";
    Bytes noise(5000);
    std::mt19937 rng(9);
    for (auto& b : noise)
    {
        b = static_cast<uint8_t>(rng());
    }
    WriteText(src / "setp.exe", Repeat("MZ program ", 20000));
    WriteText(src / "x64" / "foo.dll", Repeat("64-bit library ", 9000));
    WriteText(src / "empty.txt", Bytes());
    WriteText(src / "noise.bin", noise);
    std::string archive = (src / "payload.arj").string();
    WriteText(archive, ToBytes("an older archive, replaced"));

    std::vector<ArjInputFile> files;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(CollectArchiveInputs({src.string() + "/"}, archive.c_str(), &files, &warnings, &error))
        << error;
    ArjWriteTotals totals;
    ASSERT_TRUE(WriteArjArchive(archive.c_str(), files, ArjWriterOptions(), &totals, &error)) << error;
    EXPECT_EQ(totals.nMembers, 4u);
    EXPECT_EQ(totals.qwArchive, std::filesystem::file_size(archive));

    std::vector<Listed> listed;
    int nWalkEnd = -1;
    EXPECT_EQ(ListArchiveMembers(archive.c_str(), Collect, &listed, &nWalkEnd), 4);
    EXPECT_EQ(nWalkEnd, 0);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].name, "empty.txt");
    EXPECT_EQ(listed[0].nMethod, 0);
    EXPECT_EQ(listed[1].name, "noise.bin");
    EXPECT_EQ(listed[1].nMethod, 0);
    EXPECT_EQ(listed[2].name, "setp.exe");
    EXPECT_EQ(listed[2].nMethod, 1);
    EXPECT_EQ(listed[3].name, "x64/foo.dll");
    EXPECT_EQ(listed[3].nMethod, 1);
    std::string name;
    ASSERT_EQ(Extract(archive, 4, "foo.out", &name), 0);
    EXPECT_EQ(name, "foo.dll");
    EXPECT_EQ(ReadFileBytes(PathOf("foo.out")), ReadFileBytes((src / "x64" / "foo.dll").string()));
    ASSERT_EQ(Extract(archive, 2, "noise.out"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("noise.out")), noise);

    // Stored only: every member method 0.
    ArjWriterOptions store;
    store.bStoreOnly = true;
    ASSERT_TRUE(WriteArjArchive(archive.c_str(), files, store, &totals, &error)) << error;
    listed.clear();
    EXPECT_EQ(ListArchiveMembers(archive.c_str(), Collect, &listed), 4);
    for (const Listed& l : listed)
    {
        EXPECT_EQ(l.nMethod, 0) << l.name;
    }
    ASSERT_EQ(Extract(archive, 3, "setp.out"), 0);
    EXPECT_EQ(ReadFileBytes(PathOf("setp.out")), Repeat("MZ program ", 20000));
}

TEST_F(ArjWriterTest, RefusesWhatTheArchiveCannotHold)
{
    WriteText(m_folder / "a" / "setp.exe", ToBytes("one"));
    WriteText(m_folder / "b" / "setp.exe", ToBytes("two"));
    std::vector<ArjInputFile> files;
    std::vector<std::string> warnings;
    std::string error;
    std::string archive = PathOf("out.arj");
    EXPECT_FALSE(CollectArchiveInputs({PathOf("a/setp.exe"), PathOf("b/setp.exe")}, archive.c_str(), &files,
                                      &warnings, &error));
    EXPECT_NE(error.find("setp.exe"), std::string::npos) << error;
    EXPECT_FALSE(CollectArchiveInputs({PathOf("missing")}, archive.c_str(), &files, &warnings, &error));

    std::filesystem::create_symlink(PathOf("a/setp.exe"), PathOf("a/link.exe"));
    ASSERT_TRUE(CollectArchiveInputs({PathOf("a")}, archive.c_str(), &files, &warnings, &error)) << error;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].storedName, "setp.exe");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("link.exe"), std::string::npos);

    // A failed write leaves the archive as it was.
    WriteText(archive, ToBytes("old"));
    std::vector<ArjInputFile> vanished = {{PathOf("gone.bin"), "gone.bin"}};
    ArjWriteTotals totals;
    EXPECT_FALSE(WriteArjArchive(archive.c_str(), vanished, ArjWriterOptions(), &totals, &error));
    EXPECT_EQ(ReadFileBytes(archive), ToBytes("old"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 3); // a, b, out.arj
}
