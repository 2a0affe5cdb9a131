// CRC-32 and bit input: the CRC register that tests headers and members, and the stream of bits that the
// decoders draw from a member's compressed bytes.
//
// The bit input keeps up to 64 bits of the stream in a register and takes the member's bytes from the archive
// in blocks, never more than its compressed size. Every bit past the compressed data reads as 0; every byte
// that the archive file lacks before the compressed size is used up reads as 0xFF. The 16-bit view of the
// stream (`wBitBuffer` in the format's terms) is the top 16 bits of the register.
#pragma once

#include "arj/ArjReaderState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

void BuildCrcTable();
void UpdateCrc(const uint8_t* pbBytes, size_t nLength);

// The two ways UpdateCrc runs bytes through a register, for tests that hold them against each other. The
// carry-less one takes a multiple of 16 bytes, at least kCarrylessMinimum, and is null where the processor
// lacks the instruction; UpdateCrc uses it for the bulk of every run long enough.
using CrcKernel = uint32_t (*)(uint32_t dwCrc, const uint8_t* pbBytes, size_t nLength);
constexpr size_t kCarrylessMinimum = 64;
uint32_t UpdateCrcByTable(uint32_t dwCrc, const uint8_t* pbBytes, size_t nLength);
CrcKernel CarrylessCrcKernel();

// Empties the bit input and loads the start of the member's stream. 0, or 110 when no input block can be had.
int InitBitInput();
void ReleaseBitInput();

// Tops the register up to at least 56 valid bits (slow path: block reads, the end of the data).
void RefillBitsSlow();

inline uint64_t LoadBigEndian64(const uint8_t* pb)
{
    uint64_t v;
    memcpy(&v, pb, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// After this at least 56 bits of the stream are in the register.
inline void EnsureBits()
{
    ArjReaderState& s = g_arj;
    if (s.nBitCount >= 56)
    {
        return;
    }
    if (s.nInputEnd - s.nInputNext >= 8)
    {
        // Bits of a partly taken byte land below nBitCount too; they are the stream's own next bits, so
        // taking that byte again later ORs in the same values.
        s.qwBitBuffer |= LoadBigEndian64(s.pInput + s.nInputNext) >> s.nBitCount;
        int nBytes = (63 - s.nBitCount) >> 3;
        s.nInputNext += nBytes;
        s.nBitCount += nBytes * 8;
        return;
    }
    RefillBitsSlow();
}

// The top 16 bits of the stream, the next bit in bit 15.
inline uint32_t PeekBits16() { return static_cast<uint32_t>(g_arj.qwBitBuffer >> 48); }

// Drops n bits (0 to nBitCount) without refilling: for decoders that called EnsureBits and count their bits.
inline void DropBits(int n)
{
    g_arj.qwBitBuffer <<= n;
    g_arj.nBitCount -= n;
}

// Discards n bits (0 to 16) and keeps at least 16 bits of the stream in view.
inline void FillBits(int n)
{
    DropBits(n);
    if (g_arj.nBitCount < 16)
    {
        EnsureBits();
    }
}

// The next n bits (0 to 16) as a number (0 for n = 0), then FillBits(n).
inline uint16_t TakeBits(int n)
{
    uint16_t v = n == 0 ? 0 : static_cast<uint16_t>(g_arj.qwBitBuffer >> (64 - n));
    FillBits(n);
    return v;
}

// A decoder's own copy of the bit input for its inner loop: kept in registers, so that the bytes it writes to
// its output cannot force the bit input to be reloaded. Store() hands the state back before anything else uses
// the bit input; Load() takes it again.
struct BitCursor
{
    uint64_t qwBits;
    int nCount;
    const uint8_t* pbNext;
    const uint8_t* pbEnd;

    void Load()
    {
        qwBits = g_arj.qwBitBuffer;
        nCount = g_arj.nBitCount;
        pbNext = g_arj.pInput + g_arj.nInputNext;
        pbEnd = g_arj.pInput + g_arj.nInputEnd;
    }

    void Store() const
    {
        g_arj.qwBitBuffer = qwBits;
        g_arj.nBitCount = nCount;
        g_arj.nInputNext = static_cast<int>(pbNext - g_arj.pInput);
    }

    // At least 56 bits in view afterwards. While 8 input bytes are at hand the register is topped up without
    // testing how full it is (a full one takes no bytes); the bits this ORs in below nCount are the stream's
    // own next bits, as in EnsureBits.
    void Ensure()
    {
        if (pbEnd - pbNext >= 8)
        {
            qwBits |= LoadBigEndian64(pbNext) >> nCount;
            int nBytes = (63 - nCount) >> 3;
            pbNext += nBytes;
            nCount += nBytes * 8;
            return;
        }
        if (nCount >= 56)
        {
            return;
        }
        Store();
        RefillBitsSlow();
        Load();
    }

    uint32_t Peek16() const { return static_cast<uint32_t>(qwBits >> 48); }

    void Drop(int n)
    {
        qwBits <<= n;
        nCount -= n;
    }

    // The next n bits, 1 to 32.
    uint32_t Get(int n)
    {
        uint32_t v = static_cast<uint32_t>(qwBits >> (64 - n));
        Drop(n);
        return v;
    }
};
