/*
 * Converts the nine-byte stub header between bytes and fields, byte by byte, so neither alignment
 * nor the host's byte order matters, and checks payload bounds.
 */
#include "env/StubHeader.h"

namespace
{
uint32_t ReadLe32(const uint8_t* pb)
{
    return uint32_t(pb[0]) | uint32_t(pb[1]) << 8 | uint32_t(pb[2]) << 16 | uint32_t(pb[3]) << 24;
}

void WriteLe32(uint32_t dw, uint8_t* pb)
{
    for (int i = 0; i < 4; ++i)
        pb[i] = uint8_t(dw >> (8 * i));
}
} // namespace

StubHeader DecodeStubHeader(const uint8_t* pbHeader)
{
    StubHeader header;
    header.dwArchiveOffset = ReadLe32(pbHeader);
    header.dwArchiveSize = ReadLe32(pbHeader + 4);
    // Through int8_t so the sign carries over: byte 0xFF becomes -1, not 255.
    header.nInstallMode = int8_t(pbHeader[8]);
    return header;
}

void EncodeStubHeader(const StubHeader& header, uint8_t* pbHeader)
{
    WriteLe32(header.dwArchiveOffset, pbHeader);
    WriteLe32(header.dwArchiveSize, pbHeader + 4);
    pbHeader[8] = uint8_t(header.nInstallMode);
}

bool PayloadFitsInFile(int64_t nFileLength, int32_t nArchiveOffset, int32_t nArchiveSize)
{
    if (nArchiveOffset < 0 || nArchiveSize < 0)
        return false;
    // Widened before adding: 0x7FFFFFFF plus 1 would overflow in 32 bits.
    return int64_t(nArchiveOffset) + int64_t(nArchiveSize) <= nFileLength;
}
