#include "arj/ArjBitInput.h"

#include <cstdlib>

namespace
{

// Slice k gives the CRC of a byte followed by k zero bytes; slice 0 is the classic table. Sixteen slices let
// UpdateCrc take sixteen bytes per step with the same result as one byte at a time.
constexpr int kCrcSlices = 16;
uint32_t s_adwCrcSlices[kCrcSlices][256];
bool s_bSlicesBuilt;

// Compilers make this one load on a little-endian machine.
inline uint32_t LoadLittleEndian32(const uint8_t* pb)
{
    return pb[0] | (pb[1] << 8) | (pb[2] << 16) | (static_cast<uint32_t>(pb[3]) << 24);
}

// Reads the member's next block of compressed bytes. False when the compressed size is used up.
bool ReadInputBlock()
{
    ArjReaderState& s = g_arj;
    uint32_t nWant = s.dwCompressedLeft < static_cast<uint32_t>(kInputBlockSize) ? s.dwCompressedLeft
                                                                                  : kInputBlockSize;
    if (nWant == 0)
    {
        return false;
    }
    size_t nGot = fread(s.pInput, 1, nWant, s.pArchiveFile);
    if (nGot < nWant)
    {
        memset(s.pInput + nGot, 0xFF, nWant - nGot); // the file ended early: each missing byte reads as 0xFF
    }
    s.dwCompressedLeft -= nWant;
    s.nInputNext = 0;
    s.nInputEnd = static_cast<int>(nWant);
    return true;
}

} // namespace

void BuildCrcTable()
{
    if (!s_bSlicesBuilt)
    {
        for (uint32_t n = 0; n < 256; n++)
        {
            uint32_t r = n;
            for (int k = 0; k < 8; k++)
            {
                r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            }
            s_adwCrcSlices[0][n] = r;
        }
        for (int k = 1; k < kCrcSlices; k++)
        {
            for (int n = 0; n < 256; n++)
            {
                uint32_t r = s_adwCrcSlices[k - 1][n];
                s_adwCrcSlices[k][n] = s_adwCrcSlices[0][r & 0xFF] ^ (r >> 8);
            }
        }
        s_bSlicesBuilt = true;
    }
    memcpy(g_arj.adwCrcTable, s_adwCrcSlices[0], sizeof g_arj.adwCrcTable);
}

void UpdateCrc(const uint8_t* pbBytes, size_t nLength)
{
    const uint32_t(*t)[256] = s_adwCrcSlices;
    uint32_t crc = g_arj.dwCrc;
    while (nLength >= 16)
    {
        uint32_t a = LoadLittleEndian32(pbBytes) ^ crc;
        uint32_t b = LoadLittleEndian32(pbBytes + 4);
        uint32_t c = LoadLittleEndian32(pbBytes + 8);
        uint32_t d = LoadLittleEndian32(pbBytes + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        pbBytes += 16;
        nLength -= 16;
    }
    while (nLength-- > 0)
    {
        crc = t[0][(crc ^ *pbBytes++) & 0xFF] ^ (crc >> 8);
    }
    g_arj.dwCrc = crc;
}

int InitBitInput()
{
    ArjReaderState& s = g_arj;
    s.pInput = static_cast<uint8_t*>(malloc(kInputBlockSize));
    if (s.pInput == nullptr)
    {
        return 110;
    }
    s.qwBitBuffer = 0;
    s.nBitCount = 0;
    s.nInputNext = 0;
    s.nInputEnd = 0;
    EnsureBits();
    return 0;
}

void ReleaseBitInput()
{
    free(g_arj.pInput);
    g_arj.pInput = nullptr;
}

void RefillBitsSlow()
{
    ArjReaderState& s = g_arj;
    while (s.nBitCount < 56)
    {
        if (s.nInputNext == s.nInputEnd && !ReadInputBlock())
        {
            // Past the compressed data every bit is 0, and no bits of unread bytes sit below nBitCount.
            s.nBitCount = 64;
            return;
        }
        if (s.nInputEnd - s.nInputNext >= 8)
        {
            EnsureBits();
            return;
        }
        s.qwBitBuffer |= static_cast<uint64_t>(s.pInput[s.nInputNext++]) << (56 - s.nBitCount);
        s.nBitCount += 8;
    }
}
