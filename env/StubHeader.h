// The stub header: nine bytes in the reserved words of the executable's DOS header that say where the
// appended ARJ payload lies and how the installation runs. Shared by the bootstrapper, znstamp and the rule of
// whether a run shows its boxes, which reads the install mode before anything else of start-up has run.
#pragma once

#include <cstdint>

constexpr uint32_t kStubHeaderOffset = 32;
constexpr uint32_t kStubHeaderSize = 9;

enum InstallMode : int32_t
{
    kInstallStandard = 0,
    kInstallSilent = 1,
};

struct StubHeader
{
    uint32_t dwArchiveOffset;
    uint32_t dwArchiveSize;
    int32_t nInstallMode; // the mode byte, sign-extended: bytes 0x80-0xFF arrive as negative values
};

// Reads the nine little-endian header bytes.
StubHeader DecodeStubHeader(const uint8_t* pbHeader);
// Writes the nine header bytes; only the low byte of the install mode is stored.
void EncodeStubHeader(const StubHeader& header, uint8_t* pbHeader);

// True when the payload described by a header lies wholly inside a file of the given length. Offsets and
// sizes are signed 32-bit in the copy, so a value of 2 GiB or more (negative) never fits.
bool PayloadFitsInFile(int64_t nFileLength, int32_t nArchiveOffset, int32_t nArchiveSize);
