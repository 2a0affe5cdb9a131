// setupcfg.dat: where the layout flag lies and when the checksum is trusted.
#include "env/SetupConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Serves a byte string in place of a file on disk. A read that meets the end still succeeds and
// reports a smaller count, so the code under test has to compare counts to notice a short file.
class MemoryFile : public SetupCfgSource
{
public:
    explicit MemoryFile(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool Read(void* pv, uint32_t cb, uint32_t* pcbRead) override
    {
        // This cannot wrap: a read advances by at most what is left, and a seek past the size is
        // refused, so the position never exceeds the size.
        size_t cbLeft = m_bytes.size() - m_pos;
        *pcbRead = uint32_t(cb < cbLeft ? cb : cbLeft);
        memcpy(pv, m_bytes.data() + m_pos, *pcbRead);
        m_pos += *pcbRead;
        return true;
    }
    bool SeekFromStart(uint32_t dwOffset) override
    {
        // An offset equal to the size is accepted; the next read then returns zero bytes.
        if (dwOffset > m_bytes.size())
            return false;
        m_pos = dwOffset;
        return true;
    }

private:
    std::string m_bytes;
    size_t m_pos = 0;
};

void PutLe32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char(value >> (8 * i));
}

// A file with the given layout flags; cbExtra bytes after the record, covered by the checksum.
std::string MakeSetupCfg(uint32_t dwLayoutFlags, size_t cbExtra = 0,
                         size_t cbRecord = sizeof(SetupConfigRecord))
{
    std::string bytes(8 + cbRecord + cbExtra, '\0');
    for (size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    PutLe32(bytes, 0, 0xDEADBEEF);
    // The flags take record bytes 2628 to 2631. A shorter record goes without them, because
    // writing there could run past the string.
    if (cbRecord >= 2632)
        PutLe32(bytes, 8 + 2628, dwLayoutFlags);
    // The function returns the running value, so the caller seeds it with all ones and inverts the
    // result. The sum starts at byte 8, leaving out the marker and the checksum itself.
    uint32_t dwCrc =
        ~UpdateSetupCfgCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(bytes.data()) + 8, bytes.size() - 8);
    PutLe32(bytes, 4, dwCrc);
    return bytes;
}
} // namespace

TEST(SetupCfgCrc, IsTheStandardCrc32)
{
    const char* psz = "123456789";
    EXPECT_EQ(~UpdateSetupCfgCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(psz), 9), 0xCBF43926u);
}

TEST(ReadSetupCfgFrom, ReadsTheLayoutFlagsOfAFileWhoseChecksumMatches)
{
    for (uint32_t dwFlags : {0x8000u, 0x7FFFu, 0xFFFFFFFFu})
    {
        bool bVerified = false;
        // The 100 extra bytes count towards the checksum, so a reader that summed just the record
        // would report a mismatch.
        MemoryFile file(MakeSetupCfg(dwFlags, 100));
        SetupConfigRecord record;
        ASSERT_EQ(ReadSetupCfgFrom(file, &bVerified, &record), SetupCfgResult::Read);
        EXPECT_EQ(record.dwLayoutFlags, dwFlags);
        // The first record byte is file byte 8, which the filler set to 8 * 7 = 56.
        EXPECT_EQ(record.abLeading[0], uint8_t(8 * 7));
        EXPECT_TRUE(bVerified);
    }
}

TEST(ReadSetupCfgFrom, RefusesADamagedFileUntilAChecksumOnceMatched)
{
    std::string damaged = MakeSetupCfg(0x8000);
    // Byte 100 lies in the record but well before the flags at file offset 2636, so the last read
    // below can still expect 0x8000.
    damaged[100] ^= 1;
    bool bVerified = false;
    SetupConfigRecord record;
    MemoryFile first(damaged);
    EXPECT_EQ(ReadSetupCfgFrom(first, &bVerified, &record), SetupCfgResult::ChecksumMismatch);
    EXPECT_FALSE(bVerified);
    MemoryFile again(damaged); // a mismatch is checked again next time
    EXPECT_EQ(ReadSetupCfgFrom(again, &bVerified, &record), SetupCfgResult::ChecksumMismatch);

    MemoryFile good(MakeSetupCfg(0x7FFF));
    EXPECT_EQ(ReadSetupCfgFrom(good, &bVerified, &record), SetupCfgResult::Read);
    EXPECT_TRUE(bVerified);
    // Once one file matched, later reads are not checked any more.
    MemoryFile later(damaged);
    EXPECT_EQ(ReadSetupCfgFrom(later, &bVerified, &record), SetupCfgResult::Read);
    EXPECT_EQ(record.dwLayoutFlags, 0x8000u);
}

TEST(ReadSetupCfgFrom, FailsOnAFileTooShortForItsRecord)
{
    // The length must be checked even when an earlier match lets the checksum be skipped.
    for (bool bVerified : {false, true})
    {
        SetupConfigRecord record;
        MemoryFile shortRecord(MakeSetupCfg(0x8000, 0, sizeof(SetupConfigRecord) - 1));
        EXPECT_EQ(ReadSetupCfgFrom(shortRecord, &bVerified, &record), SetupCfgResult::Failed);
        MemoryFile headerOnly(std::string(5, '\0'));
        EXPECT_EQ(ReadSetupCfgFrom(headerOnly, &bVerified, &record), SetupCfgResult::Failed);
    }
}
