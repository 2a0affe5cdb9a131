/*
 * Walks the headers of a PE image in memory, from the DOS header through the COFF and optional
 * headers to the section table, to find where the image's own bytes end. Each size is checked
 * against the file before the bytes behind it are read, so the order of the checks matters.
 * Offsets are held in 64 bits so that sums of 32-bit fields cannot wrap. The layout is filled in
 * along the way and is complete only when nullptr is returned.
 */
#include "PeImage.h"

namespace
{
uint16_t Le16(const uint8_t* pb)
{
    return uint16_t(pb[0] | pb[1] << 8);
}
uint32_t Le32(const uint8_t* pb)
{
    return uint32_t(pb[0]) | uint32_t(pb[1]) << 8 | uint32_t(pb[2]) << 16 | uint32_t(pb[3]) << 24;
}

constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kSecurityDirectory = 4;
// The stub header takes bytes 32 to 40 of the DOS header; no part of the image may lie there.
constexpr uint64_t kStubStart = 32;
constexpr uint64_t kStubEnd = 41;

// Takes a half-open range: one ending at 32 or starting at 41 does not overlap. An empty range
// inside the stub, such as 35 to 35, would count, so callers rule out empty sections first.
bool OverlapsStubHeader(uint64_t qwStart, uint64_t qwEnd)
{
    return qwStart < kStubEnd && qwEnd > kStubStart;
}
} // namespace

const char* ParsePeLayout(const uint8_t* pbFile, size_t cbFile, PeLayout* pLayout)
{
    if (cbFile < 64 || pbFile[0] != 'M' || pbFile[1] != 'Z')
        return "no MZ header: not an executable";
    uint64_t qwPe = Le32(pbFile + 60);
    // The signature is "PE" and two zero bytes, read as a little-endian number.
    if (qwPe + 4 + kCoffHeaderSize > cbFile || Le32(pbFile + qwPe) != 0x00004550u)
        return "no PE signature: not a Windows executable";

    const uint8_t* pbCoff = pbFile + qwPe + 4;
    uint32_t nSections = Le16(pbCoff + 2);
    uint32_t cbOptional = Le16(pbCoff + 16);
    uint64_t qwOptional = qwPe + 4 + kCoffHeaderSize;
    if (qwOptional + cbOptional > cbFile || cbOptional < 2)
        return "truncated optional header";

    const uint8_t* pbOptional = pbFile + qwOptional;
    uint16_t wMagic = Le16(pbOptional);
    if (wMagic != 0x10b && wMagic != 0x20b)
        return "unknown optional header magic";
    pLayout->bIs64Bit = wMagic == 0x20b;
    size_t cbFixed = pLayout->bIs64Bit ? 112 : 96; // where the data directories begin
    if (cbOptional < cbFixed)
        return "truncated optional header";
    // The directory count is the last fixed field: offset 92 in a 32-bit image, 108 in a 64-bit
    // one.
    uint32_t nDirectories = Le32(pbOptional + cbFixed - 4);
    uint32_t dwSizeOfHeaders = Le32(pbOptional + 60);
    pLayout->dwCertTableOffset = 0;
    pLayout->dwCertTableSize = 0;
    // The entry must be both counted and inside the optional header: at least 5 directories, and
    // 136 bytes (32-bit) or 152 (64-bit). Otherwise the zeros set above stand for no certificate
    // table.
    if (nDirectories > kSecurityDirectory && cbFixed + 8 * (kSecurityDirectory + 1) <= cbOptional)
    {
        pLayout->dwCertTableOffset = Le32(pbOptional + cbFixed + 8 * kSecurityDirectory);
        pLayout->dwCertTableSize = Le32(pbOptional + cbFixed + 8 * kSecurityDirectory + 4);
    }

    uint64_t qwSections = qwOptional + cbOptional;
    if (nSections == 0 || qwSections + uint64_t(nSections) * kSectionHeaderSize > cbFile)
        return "truncated section table";
    if (OverlapsStubHeader(qwPe, qwSections + uint64_t(nSections) * kSectionHeaderSize))
        return "the PE headers overlap bytes 32-40, where the stub header goes";
    uint64_t qwEnd = dwSizeOfHeaders;
    for (uint32_t i = 0; i < nSections; ++i)
    {
        const uint8_t* pbSection = pbFile + qwSections + i * kSectionHeaderSize;
        uint32_t cbRaw = Le32(pbSection + 16);
        uint32_t dwRawOffset = Le32(pbSection + 20);
        if (cbRaw != 0 && OverlapsStubHeader(dwRawOffset, uint64_t(dwRawOffset) + cbRaw))
            return "a section's data overlaps bytes 32-40, where the stub header goes";
        // With headers of 1024 bytes and a section of 512 bytes at 1024, the end becomes 1536.
        // Sections need not be in file order, so the largest end is kept.
        if (cbRaw != 0 && uint64_t(dwRawOffset) + cbRaw > qwEnd)
            qwEnd = uint64_t(dwRawOffset) + cbRaw;
    }
    if (qwEnd > cbFile)
        return "the file ends inside its last section: truncated image";
    pLayout->qwImageEnd = qwEnd;
    return nullptr;
}
