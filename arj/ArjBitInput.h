// CRC-32 and bit input: the CRC register that tests headers and members, and the stream of bits that the
// decoders draw from a member's compressed bytes.
//
// The bit input keeps up to one machine word of the stream in a register (64 or 32 bits) and takes the
// member's bytes from the archive in blocks, never more than its compressed size. Every bit past the
// compressed data reads as 0; every byte that the archive file lacks before the compressed size is used up
// reads as 0xFF. The 16-bit view of the stream (`wBitBuffer` in the format's terms) is the top 16 bits of the
// register.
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

// Empties the bit input and loads the start of the member's stream. 0, or kArjOutOfMemory when no input block
// can be had.
int InitBitInput();
void ReleaseBitInput();

constexpr int kRegisterBits = static_cast<int>(sizeof(BitRegister) * 8);
// A refill leaves at least this many bits in view: the register less the part of a byte it could not take.
constexpr int kRefilledBits = kRegisterBits - 8;

// Tops the register up to at least kRefilledBits valid bits (slow path: block reads, the end of the data).
void RefillBitsSlow();

inline BitRegister LoadBigEndian(const uint8_t* pb)
{
    BitRegister v;
    memcpy(&v, pb, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (sizeof v == 8)
    {
        v = static_cast<BitRegister>(__builtin_bswap64(v));
    }
    else
    {
        v = static_cast<BitRegister>(__builtin_bswap32(static_cast<uint32_t>(v)));
    }
#endif
    return v;
}

// ORs the word at pb into the register below its nCount valid bits and takes the whole bytes that fit,
// without testing anything: pb must have sizeof(BitRegister) readable bytes. Afterwards kRefilledBits to
// kRegisterBits - 1 bits are valid. Bits of a partly taken byte land below the valid ones too; they are the
// stream's own next bits, so taking that byte later ORs in the same values.
inline void RefillFrom(BitRegister& uRegister, int& nCount, const uint8_t*& pb)
{
    uRegister |= LoadBigEndian(pb) >> nCount;
    pb += (kRegisterBits - 1 - nCount) >> 3;
    nCount |= kRefilledBits;
}

// After this at least kRefilledBits bits of the stream are in the register.
inline void EnsureBits()
{
    ArjReaderState& s = g_arj;
    if (s.nBitCount >= kRefilledBits)
    {
        return;
    }
    if (s.nInputEnd - s.nInputNext >= static_cast<int>(sizeof(BitRegister)))
    {
        const uint8_t* pb = s.pInput + s.nInputNext;
        RefillFrom(s.uBitRegister, s.nBitCount, pb);
        s.nInputNext = static_cast<int>(pb - s.pInput);
        return;
    }
    RefillBitsSlow();
}

// The top 16 bits of the stream, the next bit in bit 15.
inline uint32_t PeekBits16()
{
    return static_cast<uint32_t>(g_arj.uBitRegister >> (kRegisterBits - 16));
}

// Discards n bits (0 to 16) and keeps at least 16 bits of the stream in view.
inline void FillBits(int n)
{
    g_arj.uBitRegister <<= n;
    g_arj.nBitCount -= n;
    if (g_arj.nBitCount < 16)
    {
        EnsureBits();
    }
}

// The next n bits (0 to 16) as a number (0 for n = 0), then FillBits(n).
inline uint16_t TakeBits(int n)
{
    uint16_t v = static_cast<uint16_t>((g_arj.uBitRegister >> 1) >> (kRegisterBits - 1 - n));
    FillBits(n);
    return v;
}

// A decoder's own copy of the bit input for its inner loop: kept in registers, so that the bytes it writes to
// its output cannot force the bit input to be reloaded. Store() hands the state back before anything else
// uses the bit input; Load() takes it again.
struct BitCursor
{
    BitRegister uBits;
    int nCount;
    const uint8_t* pbNext;
    const uint8_t* pbEnd;

    void Load()
    {
        uBits = g_arj.uBitRegister;
        nCount = g_arj.nBitCount;
        pbNext = g_arj.pInput + g_arj.nInputNext;
        pbEnd = g_arj.pInput + g_arj.nInputEnd;
    }

    void Store() const
    {
        g_arj.uBitRegister = uBits;
        g_arj.nBitCount = nCount;
        g_arj.nInputNext = static_cast<int>(pbNext - g_arj.pInput);
    }

    // Refills without testing the input: for steps whose caller has made sure that the input holds
    // sizeof(BitRegister) bytes beyond the furthest refill of the step.
    void RefillFast() { RefillFrom(uBits, nCount, pbNext); }

    // At least kRefilledBits bits in view afterwards.
    void Ensure()
    {
        if (pbEnd - pbNext >= static_cast<ptrdiff_t>(sizeof(BitRegister)))
        {
            RefillFast();
            return;
        }
        if (nCount >= kRefilledBits)
        {
            return;
        }
        Store();
        RefillBitsSlow();
        Load();
    }

    uint32_t Peek16() const { return static_cast<uint32_t>(uBits >> (kRegisterBits - 16)); }

    // The top n bits, 1 to 31, left in place.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(uBits >> (kRegisterBits - n)); }

    void Drop(int n)
    {
        uBits <<= n;
        nCount -= n;
    }

    // The next n bits, 1 to 31.
    uint32_t Get(int n)
    {
        uint32_t v = Peek(n);
        Drop(n);
        return v;
    }

    // The next n bits, 0 to 31 (0 for n = 0).
    uint32_t GetOrZero(int n)
    {
        uint32_t v = static_cast<uint32_t>((uBits >> 1) >> (kRegisterBits - 1 - n));
        Drop(n);
        return v;
    }
};
