/*
 * Reads the setupcfg.dat record in two passes over one source: a CRC-32 over everything behind the
 * header, then the record itself. The first pass runs to the end of the file, so the second seeks
 * back to offset 8. Once the caller's flag is set, only the second pass runs.
 */
#include "env/SetupConfig.h"

#include <cstring>

uint32_t UpdateSetupCfgCrc(uint32_t dwRegister, const uint8_t* pb, size_t cb)
{
    for (size_t i = 0; i < cb; ++i)
    {
        dwRegister ^= pb[i];
        // The mask is all ones when the low bit is set, else zero: register 1 becomes 0xEDB88320,
        // register 2 becomes 1.
        for (int iBit = 0; iBit < 8; ++iBit)
            dwRegister = (dwRegister >> 1) ^ (0xEDB88320u & (0u - (dwRegister & 1u)));
    }
    return dwRegister;
}

SetupCfgResult ReadSetupCfgFrom(SetupCfgSource& file, bool* pbChecksumVerified, SetupConfigRecord* pRecord)
{
    if (!*pbChecksumVerified)
    {
        uint8_t abHeader[kSetupCfgHeaderSize];
        uint32_t cbRead = 0;
        if (!file.Read(abHeader, kSetupCfgHeaderSize, &cbRead) || cbRead != kSetupCfgHeaderSize)
            return SetupCfgResult::Failed;
        uint32_t dwRegister = 0xFFFFFFFFu;
        uint8_t abBlock[4096];
        for (;;)
        {
            if (!file.Read(abBlock, sizeof(abBlock), &cbRead))
                return SetupCfgResult::Failed;
            if (cbRead == 0)
                break;
            dwRegister = UpdateSetupCfgCrc(dwRegister, abBlock, cbRead);
        }
        uint32_t dwStored = uint32_t(abHeader[4]) | uint32_t(abHeader[5]) << 8 | uint32_t(abHeader[6]) << 16 |
                            uint32_t(abHeader[7]) << 24;
        if (~dwRegister != dwStored)
            return SetupCfgResult::ChecksumMismatch;
        *pbChecksumVerified = true;
    }

    if (!file.SeekFromStart(kSetupCfgHeaderSize))
        return SetupCfgResult::Failed;
    // Read into a local first, so a short or failed read leaves *pRecord untouched.
    SetupConfigRecord record;
    memset(&record, 0, sizeof(record));
    uint32_t cbRead = 0;
    if (!file.Read(&record, sizeof(record), &cbRead) || cbRead != sizeof(record))
        return SetupCfgResult::Failed;
    memcpy(pRecord, &record, sizeof(record));
    return SetupCfgResult::Read;
}
