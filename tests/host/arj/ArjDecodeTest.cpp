// CRC-32, the bit input and both decoders, on hand-made compressed data.
#include "ArjTestFolder.h"

#include "arj/ArjBitInput.h"
#include "arj/ArjDecode.h"

#include <array>
#include <random>

namespace
{

// The one-member archive for compressed data, extracted to "out": the result, and the output in *pOut.
int DecodeMember(ArjFolderTest& t, TestMember m, Bytes* pOut, bool bEndMarker = true)
{
    static int s_nArchive = 0;
    std::string path = t.Archive(BuildArchive({m}, bEndMarker), "m" + std::to_string(s_nArchive++) + ".arj");
    char szName[256];
    int nResult = ExtractArchiveMember(path.c_str(), 1, t.PathOf("out").c_str(), szName);
    *pOut = FileExists(t.PathOf("out")) ? ReadFileBytes(t.PathOf("out")) : Bytes{};
    return nResult;
}

// Literal/length lengths that give the listed symbols codes of the listed lengths (a complete code).
std::vector<int> LiteralLengths(const std::vector<std::pair<int, int>>& symbolLengths)
{
    std::vector<int> lengths(510, 0);
    for (auto [sym, len] : symbolLengths)
    {
        lengths[static_cast<size_t>(sym)] = len;
    }
    return lengths;
}

} // namespace

class ArjDecodeTest : public ArjFolderTest
{
};

TEST(ArjCrcTest, MatchesTheBitwiseCrcAtEveryLengthAndAlignment)
{
    BuildCrcTable();
    std::mt19937 rng(7);
    Bytes data(300);
    for (uint8_t& b : data)
    {
        b = static_cast<uint8_t>(rng());
    }
    for (size_t offset : {0u, 1u, 3u, 7u})
    {
        for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 79u, 80u, 127u,
                              128u, 129u, 257u, 293u})
        {
            g_arj.dwCrc = 0xFFFFFFFFu;
            UpdateCrc(data.data() + offset, length);
            Bytes part(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + length));
            EXPECT_EQ(~g_arj.dwCrc, TestCrc32(part)) << offset << "+" << length;
        }
    }
    g_arj.dwCrc = 0xFFFFFFFFu;
    UpdateCrc(reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(~g_arj.dwCrc, 0xCBF43926u);
}

// The carry-less kernel against the table one: every multiple of 16 from its minimum to past a few folds,
// then a long run, from several registers and alignments.
TEST(ArjCrcTest, CarrylessKernelAgreesWithTheTable)
{
    BuildCrcTable();
    CrcKernel pfnCarryless = CarrylessCrcKernel();
    if (pfnCarryless == nullptr)
    {
        GTEST_SKIP() << "the processor has no carry-less multiply";
    }
    std::mt19937 rng(11);
    Bytes data(200003);
    for (uint8_t& b : data)
    {
        b = static_cast<uint8_t>(rng());
    }
    for (uint32_t dwStart : {0xFFFFFFFFu, 0u, 0x12345678u})
    {
        for (size_t offset : {0u, 1u, 8u, 13u})
        {
            std::vector<size_t> lengths;
            for (size_t n = kCarrylessMinimum; n <= 1024; n += 16)
            {
                lengths.push_back(n);
            }
            lengths.push_back(200000 - 16 * offset);
            for (size_t length : lengths)
            {
                EXPECT_EQ(pfnCarryless(dwStart, data.data() + offset, length),
                          UpdateCrcByTable(dwStart, data.data() + offset, length))
                    << std::hex << dwStart << std::dec << " " << offset << "+" << length;
            }
        }
    }
    // All ones and all zeros, where a wrong constant in the last reduction shows at once.
    for (uint8_t fill : {0x00, 0xFF})
    {
        Bytes same(4096, fill);
        EXPECT_EQ(~pfnCarryless(0xFFFFFFFFu, same.data(), same.size()), TestCrc32(same));
    }
}

TEST_F(ArjDecodeTest, Method4DecodesEveryCodeWidth)
{
    // A history with a period of 257 bytes, so that a wrong distance shows, then literals of every value.
    std::vector<Token> tokens;
    for (int b = 0; b < 257; b++)
    {
        tokens.push_back(Lit(static_cast<uint8_t>(b * 17)));
    }
    for (int i = 0; i < 70; i++)
    {
        tokens.push_back(Match(256, 257));
    }
    // Lengths at both ends of every width of the length code (c = 1, 2, 3, 6, 7, ... 254).
    for (int length : {3, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 255, 256})
    {
        tokens.push_back(Match(length, 7));
    }
    // Distances at both ends of every width of the position code, up to 15872; a distance of 1 repeats.
    for (int distance : {1, 2, 512, 513, 1536, 1537, 3584, 3585, 7680, 7681, 15872})
    {
        tokens.push_back(Match(200, distance));
    }
    Bytes expected = ExpandTokens(tokens);
    ASSERT_GT(expected.size(), 15872u);
    Bytes out;
    EXPECT_EQ(DecodeMember(*this, PackedMember("m4", 4, EncodeMethod4(tokens), expected), &out), 0);
    EXPECT_EQ(out, expected);
}

TEST_F(ArjDecodeTest, BitsPastTheCompressedDataAreZeroAndMissingBytesAreFF)
{
    // One data byte 0x00 holds a literal flag and 7 bits of the first literal; its 8th bit lies past the data.
    struct Case
    {
        const char* what;
        Bytes data;
        uint32_t claimedSize; // compressed size in the header
        bool endMarker;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        // Read as 0 bits: two literals 0x00. Taking the next header's bytes (60 EA) would give a match instead.
        {"past the data", {0x00}, 1, true, {0x00, 0x00}},
        // The file ends inside the data: the missing byte reads as 0xFF, so the first literal is 0x01.
        {"past the end of the file", {0x00}, 2, false, {0x01}},
        {"no data at all", {}, 0, true, {0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        TestMember m = PackedMember("m", 4, c.data, c.expected);
        m.compressedSize = c.claimedSize;
        std::string path = Archive(BuildArchive({m}, c.endMarker), "z" + std::to_string(&c - &cases[0]));
        EXPECT_EQ(Extract(path, 1, "out"), 0) << c.what;
        EXPECT_EQ(ReadFileBytes(PathOf("out")), c.expected) << c.what;
    }
}

TEST_F(ArjDecodeTest, HuffmanBlocksWithLongCodesInEveryTree)
{
    // Literal lengths 4 to 16 (codes past the 12-bit table), among them the match lengths 3, 47, 147 and 256.
    std::vector<std::pair<int, int>> symbols;
    for (int c = 'a'; c <= 'o'; c++)
    {
        symbols.push_back({c, 4});
    }
    const int longer[] = {'p', 'q', 'r', 's', 256, 300, 't', 'u', 400, 'v', 'w', 509, 'x'};
    for (int i = 0; i < 13; i++)
    {
        symbols.push_back({longer[i], i < 12 ? 5 + i : 16});
    }
    HuffmanBlock block;
    block.literal = LiteralLengths(symbols);
    // The pre-tree codes symbol 0 (one zero length) and 6-18 (lengths 4-16) with lengths up to 13, sent as
    // 3 bits or 111 + ones + 0; symbols 3-5 go in the zero run after the third length.
    block.preTree = {1, 0, 0, 0, 0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13};
    // Position symbols 0-9, codes up to 9 bits (past the 8-bit table).
    block.position = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};

    std::vector<Token> tokens;
    for (auto [sym, len] : symbols)
    {
        if (sym < 256)
        {
            tokens.push_back(Lit(static_cast<uint8_t>(sym)));
        }
    }
    const int distances[] = {1, 2, 4, 7, 16, 30, 64, 100, 256, 500}; // one per position symbol 0-9
    const int lengths[] = {3, 47, 147, 256};
    for (int i = 0; i < 10; i++)
    {
        tokens.push_back(Match(lengths[i % 4], distances[i]));
    }
    BitWriter bw;
    PutHuffmanBlock(bw, block, tokens);
    Bytes expected = ExpandTokens(tokens);
    for (uint8_t method : {1, 2, 3})
    {
        Bytes out;
        EXPECT_EQ(DecodeMember(*this, PackedMember("h", method, bw.Finish(), expected), &out), 0) << +method;
        EXPECT_EQ(out, expected) << +method;
    }
}

TEST_F(ArjDecodeTest, ConstantTreesAndBlockSizes)
{
    // Block size 0 stands for 65536 symbols; then a block of 10 'B'; then one match of 256 at distance 1.
    BitWriter bw;
    PutConstantBlock(bw, 0, 'A', 0);
    PutConstantBlock(bw, 10, 'B', 0);
    PutConstantBlock(bw, 1, 509, 0);
    Bytes expected(65536, 'A');
    expected.insert(expected.end(), 10 + 256, 'B');
    Bytes out;
    EXPECT_EQ(DecodeMember(*this, PackedMember("c", 1, bw.Finish(), expected), &out), 0);
    EXPECT_EQ(out, expected);
}

TEST_F(ArjDecodeTest, EveryMemberStartsFromTheSameTables)
{
    // Constant literal symbol 510 leads into the overflow tree, which no block of this member builds: from
    // the starting tables that is literal 0. A member with long codes before it fills the tree; the result
    // must not change.
    BitWriter constant;
    PutConstantBlock(constant, 8, 510, 0);
    TestMember zeros = PackedMember("z", 1, constant.Finish(), Bytes(8, 0));

    HuffmanBlock block;
    std::vector<std::pair<int, int>> symbols;
    for (int c = 'a'; c <= 'o'; c++)
    {
        symbols.push_back({c, 4});
    }
    for (int i = 0; i < 13; i++)
    {
        symbols.push_back({'p' + i, i < 12 ? 5 + i : 16});
    }
    block.literal = LiteralLengths(symbols);
    block.preTree = {1, 0, 0, 0, 0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13};
    block.position = {1, 1};
    std::vector<Token> tokens;
    for (auto [sym, len] : symbols)
    {
        tokens.push_back(Lit(static_cast<uint8_t>(sym)));
    }
    BitWriter longCodes;
    PutHuffmanBlock(longCodes, block, tokens);
    Bytes expected = ExpandTokens(tokens);

    Bytes out;
    EXPECT_EQ(DecodeMember(*this, zeros, &out), 0);
    EXPECT_EQ(out, Bytes(8, 0));
    ASSERT_EQ(DecodeMember(*this, PackedMember("l", 1, longCodes.Finish(), expected), &out), 0);
    ASSERT_EQ(out, expected);
    EXPECT_EQ(DecodeMember(*this, zeros, &out), 0);
    EXPECT_EQ(out, Bytes(8, 0));
}

TEST_F(ArjDecodeTest, MatchesBeforeTheMembersFirstByteReadZeros)
{
    // Before each member, a long one of 'Q's (its output passes through the history part of the buffer), so
    // that bytes left in memory by it would show.
    constexpr int kFillerSize = 300000;
    Bytes filler(kFillerSize, 'Q');
    std::vector<Token> fill = {Lit('Q')};
    for (int n = 1; n < kFillerSize; n += 256)
    {
        fill.push_back(Match(std::min(256, kFillerSize - n), 1));
    }
    TestMember fillerMember = PackedMember("q", 4, EncodeMethod4(fill), filler);

    // A match that starts 3 bytes before the first byte, one that lies wholly before it, and one from the
    // far end of the window.
    std::vector<Token> tokens = {Lit('a'), Lit('a'), Lit('a'), Lit('a'), Lit('a'),
                                 Match(10, 8), Match(4, 20000), Lit('b'), Match(3, 26624)};
    Bytes expected = ExpandTokens(tokens);
    ASSERT_EQ(expected.size(), 23u);
    EXPECT_EQ(expected[5], 0);
    EXPECT_EQ(expected[8], 'a');

    HuffmanBlock block;
    block.literal = LiteralLengths({{'a', 2}, {'b', 2}, {256, 2}, {257, 3}, {263, 3}});
    block.preTree = {1, 0, 0, 0, 2, 2};
    block.position = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2};
    BitWriter huffman;
    PutHuffmanBlock(huffman, block, tokens);

    Bytes out;
    for (const TestMember& m :
         {PackedMember("h4", 4, EncodeMethod4(tokens), expected), PackedMember("h1", 1, huffman.Finish(), expected)})
    {
        ASSERT_EQ(DecodeMember(*this, fillerMember, &out), 0);
        ASSERT_EQ(out, filler);
        EXPECT_EQ(DecodeMember(*this, m, &out), 0) << m.name;
        EXPECT_EQ(out, expected) << m.name;
    }
}

TEST_F(ArjDecodeTest, DamagedCodeDataGives102)
{
    struct Case
    {
        const char* what;
        void (*write)(BitWriter&);
    };
    const std::vector<Case> cases = {
        {"pre-tree count above 19", [](BitWriter& bw) { bw.Put(100, 16), bw.Put(20, 5); }},
        {"position-tree count above 17",
         [](BitWriter& bw) {
             bw.Put(100, 16);
             PutSmallTreeLengths(bw, {1, 1}, 3);
             bw.Put(0, 9), bw.Put('x', 9); // literal tree: constant
             bw.Put(18, 5);
         }},
        {"small-tree length above 16", [](BitWriter& bw) { bw.Put(100, 16), bw.Put(2, 5), bw.Put(0xFFFF, 16); }},
        {"incomplete pre-tree", [](BitWriter& bw) { bw.Put(100, 16), PutSmallTreeLengths(bw, {1}, 3); }},
        {"literal count of 511",
         [](BitWriter& bw) {
             bw.Put(100, 16);
             PutSmallTreeLengths(bw, {1, 1}, 3);
             bw.Put(511, 9);
         }},
        {"zero run past symbol 509",
         [](BitWriter& bw) {
             bw.Put(100, 16);
             PutSmallTreeLengths(bw, {0, 1, 1}, 3); // symbol 1 is code 0, symbol 2 code 1
             bw.Put(510, 9);
             bw.Put(1, 1), bw.Put(511, 9); // a run of 20 + 511 zero lengths
         }},
        {"distance beyond the window",
         [](BitWriter& bw) {
             PutConstantBlock(bw, 1, 'q', 0);
             PutConstantBlock(bw, 1, 300, 16); // position symbol 16: distance of at least 32769
             bw.Put(0, 15);
         }},
    };
    for (const Case& c : cases)
    {
        BitWriter bw;
        c.write(bw);
        Bytes out;
        EXPECT_EQ(DecodeMember(*this, PackedMember("d", 1, bw.Finish(), Bytes(500, 'x')), &out), 102) << c.what;
    }
}

// CRC-32 of n zero bytes, by powers of the one-zero-byte step of the register (a linear map over GF(2)).
uint32_t Crc32OfZeros(uint64_t n)
{
    using Map = std::array<uint32_t, 32>; // column i: the image of bit i
    auto apply = [](const Map& m, uint32_t v) {
        uint32_t r = 0;
        for (int i = 0; i < 32; i++)
        {
            r ^= (v >> i & 1) ? m[i] : 0;
        }
        return r;
    };
    Map step;
    for (int i = 0; i < 32; i++)
    {
        uint32_t r = 1u << i;
        for (int b = 0; b < 8; b++)
        {
            r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
        }
        step[i] = r;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (; n != 0; n >>= 1)
    {
        if (n & 1)
        {
            crc = apply(step, crc);
        }
        Map square;
        for (int i = 0; i < 32; i++)
        {
            square[i] = apply(step, step[i]);
        }
        step = square;
    }
    return ~crc;
}

TEST_F(ArjDecodeTest, MembersOf2GiBAndMoreAreDecodedWhole)
{
    // An original size past the signed 32-bit range: blocks of 65535 matches of 256 zero bytes, stopped by
    // the size (a multiple of 256: the last match is written whole).
    ASSERT_EQ(Crc32OfZeros(70000), TestCrc32(Bytes(70000, 0)));
    const uint32_t dwSize = 0x80000000u + 768;
    BitWriter bw;
    for (uint64_t nMade = 0; nMade < dwSize; nMade += 65535u * 256)
    {
        PutConstantBlock(bw, 65535, 509, 0);
    }
    TestMember m = PackedMember("big", 1, bw.Finish(), {});
    m.originalSize = dwSize;
    m.dataCrc = Crc32OfZeros(dwSize);
    std::string path = Archive(BuildArchive({m}));
    char szName[256];
    EXPECT_EQ(ExtractArchiveMember(path.c_str(), 1, "/dev/null", szName), 0);
    uint32_t dwListed = 0;
    ListArchiveMembers(
        path.c_str(), [](void* p, int32_t, int, uint32_t dw, const char*) { *static_cast<uint32_t*>(p) = dw; },
        &dwListed);
    EXPECT_EQ(dwListed, dwSize);
}

TEST_F(ArjDecodeTest, FailedMemberLeavesTheWholeWindowsWritten)
{
    // 60000 bytes decode, then a damaged block header: the two full 26624-byte windows are on disk.
    BitWriter bw;
    PutConstantBlock(bw, 60000, 'A', 0);
    bw.Put(100, 16), bw.Put(31, 5);
    Bytes out;
    EXPECT_EQ(DecodeMember(*this, PackedMember("w", 1, bw.Finish(), Bytes(70000, 'A')), &out), 102);
    EXPECT_EQ(out, Bytes(2 * 26624, 'A'));
}

TEST_F(ArjDecodeTest, WrongDataGives106AndKeepsTheOutput)
{
    Bytes original = ToBytes("abcabcabc");
    TestMember m = PackedMember("r", 4, EncodeMethod4({Lit('a'), Lit('b'), Lit('c'), Match(6, 3)}), original);
    m.dataCrc ^= 0x100;
    Bytes out;
    EXPECT_EQ(DecodeMember(*this, m, &out), 106);
    EXPECT_EQ(out, original);
}

TEST(ArjCopyMatchTest, EqualsAByteByByteCopyForEveryShortDistance)
{
    // Every distance up to 40 (the 8- and 16-byte steps and the repeated short patterns) with every length.
    Bytes history(64);
    for (size_t i = 0; i < history.size(); i++)
    {
        history[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (uint32_t nDistance = 1; nDistance <= 40; nDistance++)
    {
        for (uint32_t nLength = 3; nLength <= static_cast<uint32_t>(kMaxMatch); nLength++)
        {
            Bytes buffer = history;
            buffer.resize(history.size() + nLength + 16, 0xEE);
            Bytes expected = buffer;
            for (size_t k = history.size(); k < history.size() + nLength; k++)
            {
                expected[k] = expected[k - nDistance];
            }
            CopyMatch(buffer.data() + history.size(), nDistance, nLength);
            size_t nChecked = history.size() + nLength; // the overrun past the match may hold anything
            ASSERT_TRUE(
                std::equal(expected.begin(), expected.begin() + static_cast<long>(nChecked), buffer.begin()))
                << "distance " << nDistance << ", length " << nLength;
        }
    }
}

TEST_F(ArjDecodeTest, MemberAndBlockEndsInARunOfLiterals)
{
    // 16 literals with 4-bit codes, so that several are taken per refill of the bit input; the data goes on
    // past the member's size, which must still end the output exactly. Methods 1-3 split the run into two
    // blocks of 5 and 11 symbols.
    std::vector<std::pair<int, int>> symbols;
    std::vector<Token> tokens;
    for (int c = 'a'; c < 'a' + 16; c++)
    {
        symbols.push_back({c, 4});
        tokens.push_back(Lit(static_cast<uint8_t>(c)));
    }
    HuffmanBlock block;
    block.literal = LiteralLengths(symbols);
    block.preTree = {1, 0, 0, 0, 0, 0, 1};
    block.position = {1, 1};
    BitWriter bw;
    PutHuffmanBlock(bw, block, {tokens.begin(), tokens.begin() + 5});
    PutHuffmanBlock(bw, block, {tokens.begin() + 5, tokens.end()});
    const Bytes packed[] = {bw.Finish(), EncodeMethod4(tokens)};
    Bytes all = ExpandTokens(tokens);
    for (uint8_t method : {1, 4})
    {
        for (size_t nSize : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 13u, 16u})
        {
            Bytes expected(all.begin(), all.begin() + static_cast<long>(nSize));
            Bytes out;
            EXPECT_EQ(DecodeMember(*this, PackedMember("r", method, packed[method == 4], expected), &out), 0)
                << +method << " " << nSize;
            EXPECT_EQ(out, expected) << +method << " " << nSize;
        }
    }
}
