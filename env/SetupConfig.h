// The product's setup configuration file setupcfg.dat: its layout, its checksum rule and the layout flag.
// Read through a small file interface, so the rules are tested on the host.
#pragma once

#include <cstddef>
#include <cstdint>

// The record that follows the 8-byte header (a word not interpreted, then the CRC-32 of everything after
// the header). Only the layout flags are interpreted; numbers are little-endian.
#pragma pack(push, 1)
struct SetupConfigRecord
{
    uint8_t abLeading[2628];
    uint32_t dwLayoutFlags;
    uint8_t abTrailing[10];
};
#pragma pack(pop)
static_assert(sizeof(SetupConfigRecord) == 2642, "setupcfg.dat record size");

constexpr uint32_t kSetupCfgHeaderSize = 8;
constexpr uint32_t kLayoutRightToLeft = 0x8000;

// The standard reflected CRC-32 (polynomial 0xEDB88320), over a register the caller presets to 0xFFFFFFFF
// and inverts at the end.
uint32_t UpdateSetupCfgCrc(uint32_t dwRegister, const uint8_t* pb, size_t cb);

// The file being read, positioned at its start.
class SetupCfgSource
{
public:
    virtual ~SetupCfgSource() = default;
    // false on a failed read; *pcbRead 0 at the end of the file.
    virtual bool Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
    virtual bool SeekFromStart(uint32_t dwOffset) = 0;
};

enum class SetupCfgResult
{
    Read,
    Failed,           // short file, failed read or seek: the system's error code tells why
    ChecksumMismatch, // the file is damaged; checked again on the next read
};

// Fills *pRecord from the file. The checksum is checked only while *pbChecksumVerified is false (one flag per
// process); a matching checksum sets it. A file too short for its record fails.
SetupCfgResult ReadSetupCfgFrom(SetupCfgSource& file, bool* pbChecksumVerified, SetupConfigRecord* pRecord);
