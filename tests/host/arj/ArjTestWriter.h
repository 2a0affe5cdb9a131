// A small ARJ writer for tests: header blocks with correct (or deliberately wrong) CRCs, stored members,
// extended headers, and bit-level encoders for hand-made compressed data of methods 1-3 and 4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

uint32_t TestCrc32(const Bytes& data);
Bytes ToBytes(const std::string& text);

struct TestMember
{
    std::string name;           // as stored
    Bytes data;                 // the member's data as stored in the archive
    uint32_t originalSize = 0;
    uint32_t dataCrc = 0;       // CRC-32 of the original bytes
    uint8_t method = 0;
    uint8_t fileType = 0;
    uint8_t hostSystem = 2;
    uint8_t flags = 0;
    uint8_t archiverVersion = 11;
    uint8_t minVersion = 1;
    int16_t entryPos = 0;
    uint8_t firstPartSize = 30;
    std::string comment;
    std::vector<Bytes> extendedHeaders;
    bool badHeaderCrc = false;
    int basicHeaderSize = -1;   // >= 0: pad or cut the basic header to this size (CRC still correct)
    int64_t compressedSize = -1; // >= 0: the compressed size written in the header, whatever data follows
};

// A stored (method 0) member holding these bytes.
TestMember StoredMember(const std::string& name, const Bytes& content);
// A compressed member: its data as given, with the original bytes' size and CRC.
TestMember PackedMember(const std::string& name, uint8_t method, const Bytes& data, const Bytes& original);

// One header block: id, size, basic header, its CRC, the extended headers and the closing size 0.
Bytes HeaderBlock(const TestMember& m);
// The main header, the members with their data, then (unless bEndMarker is false) the end-of-archive header.
Bytes BuildArchive(const std::vector<TestMember>& members, bool bEndMarker = true,
                   const std::vector<Bytes>& mainExtendedHeaders = {});

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// Bits most significant first, as the decoders read them.
class BitWriter
{
public:
    void Put(uint32_t value, int nBits);
    Bytes Finish() const; // pads the last byte with 0 bits

private:
    Bytes m_bytes;
    int m_nUsed = 8;
};

// One token of LZ77 data: a literal byte (length 0) or a match of length 3-256 at distance 1 and up.
struct Token
{
    int length;
    int value; // the literal byte, or the distance
};
Token Lit(uint8_t b);
Token Match(int length, int distance);
// The bytes that a list of tokens stands for (bytes before the first one read as 0).
Bytes ExpandTokens(const std::vector<Token>& tokens);

// Method 4 data for the tokens.
Bytes EncodeMethod4(const std::vector<Token>& tokens);

// A methods 1-3 block built from explicit code lengths: the pre-tree (19), literal/length (510) and position
// (17) lengths are sent as given, the literal lengths coded with the pre-tree (one symbol per length, no runs).
struct HuffmanBlock
{
    std::vector<int> preTree;   // sent lengths (count = size)
    std::vector<int> literal;   // 510 entries
    std::vector<int> position;  // sent lengths (count = size)
};
void PutHuffmanBlock(BitWriter& bw, const HuffmanBlock& block, const std::vector<Token>& tokens);
// Sends the lengths in the small-tree form: 3 bits, or 111 followed by (L - 7) one bits and a 0 bit.
void PutSmallTreeLengths(BitWriter& bw, const std::vector<int>& lengths, int specialIndex);
// Canonical codes for lengths, as the decoder assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths);
// A block whose three trees are all sent as constants (count 0): every symbol is literalSymbol and takes no
// bits; every position is positionSymbol.
void PutConstantBlock(BitWriter& bw, uint16_t symbolCount, uint16_t literalSymbol, uint16_t positionSymbol);
