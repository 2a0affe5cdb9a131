#include "app/WorkFolderName.h"
#include "app/WorkVolume.h"
#include "env/BoundedPath.h"
#include "env/StubHeader.h"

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

// Device type and characteristics as Windows (and Wine) report them through a handle on the volume.
TEST(WorkVolume, DeviceKinds)
{
    struct
    {
        bool bQueried;
        uint32_t dwType, dwCharacteristics;
        VolumeKind eKind;
    } cases[] = {
        {true, 0x08, 0x20, VolumeKind::LocalFixed}, // a mounted disk file system (NTFS on C:, Wine's drives)
        {true, 0x07, 0x00, VolumeKind::LocalFixed}, // a disk
        {true, 0x14, 0x10, VolumeKind::Remote},     // SMB through the multiple UNC provider
        {true, 0x08, 0x10, VolumeKind::Remote},     // a redirector that calls itself a disk file system
        {true, 0x12, 0x00, VolumeKind::Remote},     // a network device
        {true, 0x06, 0x00, VolumeKind::Remote},     // DFS
        {true, 0x08, 0x01, VolumeKind::Removable},  // a USB stick
        {true, 0x07, 0x05, VolumeKind::Removable},  // a floppy
        {true, 0x03, 0x00, VolumeKind::Removable},  // an optical disc
        {true, 0x08, 0x11, VolumeKind::Remote},     // removable and remote: remote
        {true, 0x24, 0x00, VolumeKind::Other},      // a virtual disk (RAM disk)
        {false, 0x08, 0x20, VolumeKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyVolumeDevice(c.bQueried, c.dwType, c.dwCharacteristics), c.eKind)
            << std::hex << c.dwType << " " << c.dwCharacteristics;
}

// Only a local, fixed volume known to keep access lists holds an elevated run's working folder; anything
// else moves it to the system's temp folder once, and there it is the end of the run.
TEST(WorkVolume, DecisionTable)
{
    using V = WorkVolumeVerdict;
    const VolumeFacts kNtfs = {VolumeKind::LocalFixed, true, true};
    const VolumeFacts kFat = {VolumeKind::LocalFixed, true, false};
    const VolumeFacts kUnknownFs = {VolumeKind::LocalFixed, false, false};
    const VolumeFacts kShare = {VolumeKind::Remote, true, true}; // an NTFS share still answers for its server
    const VolumeFacts kUsbNtfs = {VolumeKind::Removable, true, true};
    const VolumeFacts kUsbFat = {VolumeKind::Removable, true, false};
    const VolumeFacts kRamDisk = {VolumeKind::Other, true, true};
    const VolumeFacts kNoAnswer = {VolumeKind::Unknown, false, false};
    struct
    {
        const char* pszWhat;
        VolumeFacts facts;
        V eUserTemp;   // elevated, the user's temp folder
        V eSystemTemp; // elevated, already under the system's temp folder
    } cases[] = {
        {"local NTFS", kNtfs, V::Usable, V::Usable},
        {"local FAT", kFat, V::UseSystemTemp, V::NoTempFolder},
        {"file system not told", kUnknownFs, V::UseSystemTemp, V::NoTempFolder},
        {"remote", kShare, V::UseSystemTemp, V::NoTempFolder},
        {"removable with ACLs", kUsbNtfs, V::UseSystemTemp, V::NoTempFolder},
        {"removable without ACLs", kUsbFat, V::UseSystemTemp, V::NoTempFolder},
        {"virtual disk", kRamDisk, V::UseSystemTemp, V::NoTempFolder},
        {"device not told", kNoAnswer, V::UseSystemTemp, V::NoTempFolder},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(JudgeWorkVolume(c.facts, true, false), c.eUserTemp);
        EXPECT_EQ(JudgeWorkVolume(c.facts, true, true), c.eSystemTemp);
        // Unelevated, the folder is not protected: it stays wherever the user's temp folder is.
        EXPECT_EQ(JudgeWorkVolume(c.facts, false, false), V::Usable);
        EXPECT_EQ(JudgeWorkVolume(c.facts, false, true), V::Usable);
    }
}

TEST(WorkFolderName, FormatAndJoin)
{
    CrtRandom random(1);
    char name[260];
    DrawWorkFolderName(random, name, sizeof(name));
    EXPECT_STREQ(name, "ZN4167.ins"); // 41 % 100, 18467 % 100

    BoundedPath withSlash, withoutSlash;
    ASSERT_TRUE(withSlash.Set("C:\\Temp\\") && withSlash.AppendName(name));
    ASSERT_TRUE(withoutSlash.Set("C:\\Temp") && withoutSlash.AppendName(name));
    EXPECT_STREQ(withSlash.Get(), "C:\\Temp\\ZN4167.ins");
    EXPECT_STREQ(withoutSlash.Get(), withSlash.Get());

    std::string longTemp = "C:\\" + std::string(250, 'a') + "\\";
    ASSERT_TRUE(withSlash.Set(longTemp.c_str()));
    EXPECT_FALSE(withSlash.AppendName(name));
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
