#include "app/StubHeader.h"
#include "app/WorkFolderName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(CrtRandom, MatchesTheRuntimeLibrarySequence)
{
    // srand(1); rand() x5 on the Windows run-time library.
    CrtRandom random(1);
    for (int expected : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(random.Next(), expected);
}

TEST(WorkFolderName, FormatAndJoin)
{
    CrtRandom random(1);
    char name[260];
    DrawWorkFolderName(random, name, sizeof(name));
    EXPECT_STREQ(name, "ZN4167.ins"); // 41 % 100, 18467 % 100

    char withSlash[260], withoutSlash[260];
    ASSERT_TRUE(JoinFolderAndName("C:\\Temp\\", name, withSlash, sizeof(withSlash)));
    ASSERT_TRUE(JoinFolderAndName("C:\\Temp", name, withoutSlash, sizeof(withoutSlash)));
    EXPECT_STREQ(withSlash, "C:\\Temp\\ZN4167.ins");
    EXPECT_STREQ(withoutSlash, withSlash);

    std::string longTemp = "C:\\" + std::string(250, 'a') + "\\";
    EXPECT_FALSE(JoinFolderAndName(longTemp.c_str(), name, withSlash, sizeof(withSlash)));
}

TEST(StubHeader, RoundTripAndSignExtension)
{
    const uint8_t bytes[9] = {0x00, 0x10, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE};
    StubHeader header = DecodeStubHeader(bytes);
    EXPECT_EQ(header.dwArchiveOffset, 0x1000u);
    EXPECT_EQ(header.dwArchiveSize, 0x1234u);
    EXPECT_EQ(header.nInstallMode, -2); // bytes 0x80-0xFF arrive negative

    uint8_t encoded[9];
    EncodeStubHeader(header, encoded);
    EXPECT_EQ(std::string(encoded, encoded + 9), std::string(bytes, bytes + 9));
}

TEST(StubHeader, PayloadMustLieInsideTheFile)
{
    struct Case
    {
        int64_t nFileLength;
        int32_t nOffset, nSize;
        bool bFits;
    } cases[] = {
        {1000, 900, 100, true},  // ends exactly at the end of the file
        {1000, 900, 101, false}, // one byte more
        {1000, 0, 0, true},      // unstamped: header of zeros
        {1000, -8, 4, false},    // offset of 2 GiB or more
        {1000, 4, -1, false},    // size of 2 GiB or more would wrap the sum
        {int64_t(1) << 32, 0x7FFFFFFF, 0x7FFFFFFF, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PayloadFitsInFile(c.nFileLength, c.nOffset, c.nSize), c.bFits)
            << c.nFileLength << " " << c.nOffset << " " << c.nSize;
}
} // namespace
