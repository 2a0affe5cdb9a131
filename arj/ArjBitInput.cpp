#include "arj/ArjBitInput.h"

#include "arj/ArjReader.h"

#include <cstdlib>

namespace
{

// Reads the member's next block of compressed bytes. False when the compressed size is used up.
bool ReadInputBlock()
{
    ArjReaderState& s = g_arj;
    uint32_t nWant =
        s.dwCompressedLeft < static_cast<uint32_t>(kInputBlockSize) ? s.dwCompressedLeft : kInputBlockSize;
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

int InitBitInput()
{
    ArjReaderState& s = g_arj;
    s.pInput = static_cast<uint8_t*>(malloc(kInputBlockSize));
    if (s.pInput == nullptr)
    {
        return kArjOutOfMemory;
    }
    s.uBitRegister = 0;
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
    while (s.nBitCount < kRefilledBits)
    {
        if (s.nInputNext == s.nInputEnd && !ReadInputBlock())
        {
            // Past the compressed data every bit is 0, and no bits of unread bytes sit below nBitCount.
            s.nBitCount = kRegisterBits;
            return;
        }
        if (s.nInputEnd - s.nInputNext >= static_cast<int>(sizeof(BitRegister)))
        {
            EnsureBits();
            return;
        }
        s.uBitRegister |= static_cast<BitRegister>(s.pInput[s.nInputNext++]) << (kRefilledBits - s.nBitCount);
        s.nBitCount += 8;
    }
}
