/*
 * Builds ARJ archives in memory, byte by byte, and encodes token lists into compressed member
 * data. A member description goes through the header writer, which lays out the fields and
 * computes the CRCs, and the archive builder then appends the member's data exactly as given.
 * Compressed data takes a separate path: tokens are written as bits by an encoder, while expanding
 * the same tokens gives the original bytes whose size and CRC the header needs. Sizes, CRCs and
 * code lengths can be set to disagree with the data, and only a symbol without a code is refused.
 */
#include "ArjTestWriter.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{

// Appends the low nBytes bytes of v, lowest first, and drops higher bits: 0xEA60 in 2 bytes
// becomes 60 EA.
void PutLe(Bytes& out, uint32_t v, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
    {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Bitwise CRC-32 in the reflected form, without a table. Empty input gives 0.
uint32_t Crc32Of(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
        {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// Number of bits up to the highest set bit: 0 gives 0, 1 gives 1, 40 gives 6.
int BitLength(uint32_t v)
{
    int n = 0;
    while (v != 0)
    {
        n++;
        v >>= 1;
    }
    return n;
}

} // namespace

uint32_t TestCrc32(const Bytes& data) { return Crc32Of(data.data(), data.size()); }

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TestMember StoredMember(const std::string& name, const Bytes& content)
{
    return PackedMember(name, 0, content, content);
}

TestMember PackedMember(const std::string& name, uint8_t method, const Bytes& data, const Bytes& original)
{
    TestMember m;
    m.name = name;
    m.method = method;
    m.data = data;
    m.originalSize = static_cast<uint32_t>(original.size());
    m.dataCrc = TestCrc32(original);
    return m;
}

Bytes HeaderBlock(const TestMember& m)
{
    Bytes basic;
    basic.push_back(m.firstPartSize);
    basic.push_back(m.archiverVersion);
    basic.push_back(m.minVersion);
    basic.push_back(m.hostSystem);
    basic.push_back(m.flags);
    basic.push_back(m.method);
    basic.push_back(m.fileType);
    basic.push_back(0);
    PutLe(basic, 0x5A2B3C4D, 4); // date and time
    // The override changes only this field. BuildArchive still appends all of the data, so the
    // declared size and the real one can differ.
    PutLe(basic, static_cast<uint32_t>(m.compressedSize >= 0 ? m.compressedSize : static_cast<int64_t>(m.data.size())), 4);
    PutLe(basic, m.originalSize, 4);
    PutLe(basic, m.dataCrc, 4);
    PutLe(basic, static_cast<uint16_t>(m.entryPos), 2);
    PutLe(basic, 0644, 2);
    PutLe(basic, 0, 2);
    // The fields above fill exactly 30 bytes. A larger firstPartSize is padded with zeros here,
    // and a smaller one cuts fields off just below, before the name is added.
    basic.resize(m.firstPartSize < 30 ? 30 : m.firstPartSize, 0);
    if (m.firstPartSize < 30)
    {
        basic.resize(m.firstPartSize);
    }
    basic.insert(basic.end(), m.name.begin(), m.name.end());
    basic.push_back(0);
    basic.insert(basic.end(), m.comment.begin(), m.comment.end());
    basic.push_back(0);
    // Done before the size and CRC are taken, so both match the padded or cut header. A cut can
    // remove the comment, the name or their closing zeros.
    if (m.basicHeaderSize >= 0)
    {
        basic.resize(static_cast<size_t>(m.basicHeaderSize), 0);
    }

    Bytes block;
    PutLe(block, 0xEA60, 2);
    PutLe(block, static_cast<uint32_t>(basic.size()), 2);
    block.insert(block.end(), basic.begin(), basic.end());
    // Flipping one bit guarantees a mismatch with the real CRC.
    PutLe(block, Crc32Of(basic.data(), basic.size()) ^ (m.badHeaderCrc ? 1u : 0u), 4);
    for (const Bytes& ext : m.extendedHeaders)
    {
        PutLe(block, static_cast<uint32_t>(ext.size()), 2);
        block.insert(block.end(), ext.begin(), ext.end());
        PutLe(block, TestCrc32(ext), 4);
    }
    // Size 0 ends the list of extended headers, so an empty entry in extendedHeaders would read as
    // the end too.
    PutLe(block, 0, 2);
    return block;
}

Bytes BuildArchive(const std::vector<TestMember>& members, bool bEndMarker, const std::vector<Bytes>& mainExt)
{
    TestMember mainHeader;
    mainHeader.name = "test.arj";
    mainHeader.fileType = 2;
    mainHeader.extendedHeaders = mainExt;
    Bytes out = HeaderBlock(mainHeader);
    for (const TestMember& m : members)
    {
        Bytes block = HeaderBlock(m);
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    if (bEndMarker)
    {
        // The end marker is the header id followed by a basic header size of 0, with no CRC.
        out.insert(out.end(), {0x60, 0xEA, 0x00, 0x00});
    }
    return out;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed through the write, so this one check covers both.
    if (!f)
    {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

void BitWriter::Put(uint32_t value, int nBits)
{
    for (int i = nBits - 1; i >= 0; i--)
    {
        // A byte is added only when a bit needs it. Since m_nUsed starts at 8, the first bit adds
        // the first byte, and no empty byte trails the data.
        if (m_nUsed == 8)
        {
            m_bytes.push_back(0);
            m_nUsed = 0;
        }
        if ((value >> i) & 1)
        {
            m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_nUsed);
        }
        m_nUsed++;
    }
}

Bytes BitWriter::Finish() const { return m_bytes; }

Token Lit(uint8_t b) { return Token{0, b}; }
Token Match(int length, int distance) { return Token{length, distance}; }

Bytes ExpandTokens(const std::vector<Token>& tokens)
{
    Bytes out;
    for (const Token& t : tokens)
    {
        if (t.length == 0)
        {
            out.push_back(static_cast<uint8_t>(t.value));
            continue;
        }
        // Copies one byte at a time because a match may overlap its own output: after "ab",
        // Match(40, 2) repeats "abab...".
        for (int k = 0; k < t.length; k++)
        {
            long from = static_cast<long>(out.size()) - t.value;
            out.push_back(from < 0 ? 0 : out[static_cast<size_t>(from)]);
        }
    }
    return out;
}

Bytes EncodeMethod4(const std::vector<Token>& tokens)
{
    BitWriter bw;
    for (const Token& t : tokens)
    {
        // Literals take c = 0 and matches c = length - 2. The width w goes out as w one bits and a
        // 0 (left out at the maximum, 7), then the offset in w bits. Length 40 gives c = 38, w = 5
        // and offset 38 - 31 = 7.
        int c = t.length == 0 ? 0 : t.length - 2;
        int w = BitLength(static_cast<uint32_t>(c + 1)) - 1; // c in [2^w - 1, 2^(w+1) - 2]
        for (int k = 0; k < w; k++)
        {
            bw.Put(1, 1);
        }
        if (w < 7)
        {
            bw.Put(0, 1);
        }
        if (w > 0)
        {
            bw.Put(static_cast<uint32_t>(c - ((1 << w) - 1)), w);
        }
        if (t.length == 0)
        {
            bw.Put(static_cast<uint32_t>(t.value), 8);
            continue;
        }
        // Position classes start at 0, 512, 1536, 3584 and 7680 and carry 9 to 13 bits. Distance
        // 1000 gives pos 999, class 1 and offset 487 in 10 bits. The largest distance that fits is
        // 15872.
        int pos = t.value - 1;
        int pw = 0;
        while (pw < 4 && pos >= 512 * ((1 << (pw + 1)) - 1))
        {
            pw++;
        }
        for (int k = 0; k < pw; k++)
        {
            bw.Put(1, 1);
        }
        if (pw < 4)
        {
            bw.Put(0, 1);
        }
        bw.Put(static_cast<uint32_t>(pos - 512 * ((1 << pw) - 1)), 9 + pw);
    }
    return bw.Finish();
}

// Numbers the codes by length, then by symbol: lengths {1, 2, 2} give 0, 10, 11. A symbol of
// length 0 keeps code 0, so callers must check the length before using the code.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths)
{
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    for (int L = 1; L <= 16; L++)
    {
        for (size_t s = 0; s < lengths.size(); s++)
        {
            if (lengths[s] == L)
            {
                codes[s] = code++;
            }
        }
        code <<= 1;
    }
    return codes;
}

void PutSmallTreeLengths(BitWriter& bw, const std::vector<int>& lengths, int specialIndex)
{
    bw.Put(static_cast<uint32_t>(lengths.size()), 5);
    for (size_t i = 0; i < lengths.size(); i++)
    {
        if (static_cast<int>(i) == specialIndex)
        {
            // The run of zero lengths after the special index: up to 3 of them, sent in 2 bits.
            size_t r = 0;
            while (r < 3 && i + r < lengths.size() && lengths[i + r] == 0)
            {
                r++;
            }
            bw.Put(static_cast<uint32_t>(r), 2);
            // Skips the zeros just counted. The length after them is sent in this same pass,
            // unless the run reached the end.
            i += r;
            if (i >= lengths.size())
            {
                break;
            }
        }
        int L = lengths[i];
        if (L < 7)
        {
            bw.Put(static_cast<uint32_t>(L), 3);
        }
        else
        {
            bw.Put(7, 3);
            for (int k = 7; k < L; k++)
            {
                bw.Put(1, 1);
            }
            bw.Put(0, 1);
        }
    }
    // With exactly specialIndex lengths the loop ends before reaching that index, but the 2-bit
    // run field still has to be sent.
    if (static_cast<int>(lengths.size()) == specialIndex)
    {
        bw.Put(0, 2);
    }
}

void PutHuffmanBlock(BitWriter& bw, const HuffmanBlock& block, const std::vector<Token>& tokens)
{
    bw.Put(static_cast<uint32_t>(tokens.size()), 16);
    PutSmallTreeLengths(bw, block.preTree, 3);
    // Padded to all 19 symbols, so one beyond the sent lengths has length 0 and throws in putPre.
    std::vector<int> pre(19, 0);
    std::copy(block.preTree.begin(), block.preTree.end(), pre.begin());
    std::vector<uint32_t> preCodes = CanonicalCodes(pre);
    auto putPre = [&](int sym) {
        if (pre[static_cast<size_t>(sym)] == 0)
        {
            throw std::logic_error("pre-tree symbol without a code");
        }
        bw.Put(preCodes[static_cast<size_t>(sym)], pre[static_cast<size_t>(sym)]);
    };
    int n = 510;
    while (n > 0 && block.literal[static_cast<size_t>(n - 1)] == 0)
    {
        n--;
    }
    bw.Put(static_cast<uint32_t>(n), 9);
    for (int i = 0; i < n; i++)
    {
        int L = block.literal[static_cast<size_t>(i)];
        // Length L is sent as symbol L + 2, so symbols 1 and 2 are never used and 16 maps to the
        // last one, 18.
        putPre(L == 0 ? 0 : L + 2);
    }
    PutSmallTreeLengths(bw, block.position, -1);

    std::vector<uint32_t> litCodes = CanonicalCodes(block.literal);
    std::vector<int> posLengths(17, 0);
    std::copy(block.position.begin(), block.position.end(), posLengths.begin());
    std::vector<uint32_t> posCodes = CanonicalCodes(posLengths);
    auto putSym = [&](const std::vector<int>& lengths, const std::vector<uint32_t>& codes, int sym) {
        if (lengths[static_cast<size_t>(sym)] == 0)
        {
            throw std::logic_error("symbol without a code");
        }
        bw.Put(codes[static_cast<size_t>(sym)], lengths[static_cast<size_t>(sym)]);
    };
    for (const Token& t : tokens)
    {
        if (t.length == 0)
        {
            putSym(block.literal, litCodes, t.value);
            continue;
        }
        // Match lengths 3 to 256 become symbols 256 to 509, right after the literals.
        putSym(block.literal, litCodes, t.length + 253);
        // The position symbol is the bit length of distance - 1, and the bits below its top bit
        // follow. Distance 41 gives d = 40, symbol 6, then 8 in 5 bits. Distances 1 and 2 need no
        // extra bits.
        uint32_t d = static_cast<uint32_t>(t.value - 1);
        int j = BitLength(d);
        putSym(posLengths, posCodes, j);
        if (j > 1)
        {
            bw.Put(d - (1u << (j - 1)), j - 1);
        }
    }
}

// Sends the trees in the same order as PutHuffmanBlock. The whole block is 54 bits, so 300
// literals 'z' fit in 7 bytes.
void PutConstantBlock(BitWriter& bw, uint16_t symbolCount, uint16_t literalSymbol, uint16_t positionSymbol)
{
    bw.Put(symbolCount, 16);
    bw.Put(0, 5); // pre-tree: no lengths, constant 0
    bw.Put(0, 5);
    bw.Put(0, 9); // literal/length tree: constant
    bw.Put(literalSymbol, 9);
    bw.Put(0, 5); // position tree: constant
    bw.Put(positionSymbol, 5);
}
