/*
 * Checks how raw version facts become one ZN_WINDOWS_ code, and how a yes or no to "at least
 * Windows 8" is drawn from a version verification service. The classifier gets its facts from a
 * table, one row per case, so systems and contradictory combinations can be tried on any host. The
 * second part puts a fake verifier in place of the system's service; it compares versions itself
 * or returns a preset status. Both parts need no real Windows answer.
 */
#include "env/WindowsVersionClassify.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint8_t WS = 1, DC = 2, SRV = 3;
// Suite values are single bits and may be combined. Rows that set several fix the precedence: on
// 2003 x86, datacenter wins over enterprise, and enterprise wins over blade.
constexpr uint16_t ENT = 0x0002, DATACENTER = 0x0080, PERSONAL = 0x0200, BLADE = 0x0400;
// Processor architecture numbers. One Vista row also uses a bare 10, which has no name here but
// counts as 64-bit.
constexpr uint16_t X86 = 0, IA64 = 6, X64 = 9, ARM64 = 12;

// Rows are filled by position, so a new field or a changed order means revising the whole table.
// The inputs are independent of each other, which lets a row state facts that disagree.
struct Row
{
    const char* pszWhat;
    // The build number separates releases that share version 10.0: a workstation becomes 11 at
    // 22000, while a 64-bit server becomes 2019 at 17623 and 2022 at 20285. The rows on each side
    // of a limit guard against an off-by-one.
    uint32_t dwPlatform, dwMajor, dwMinor, dwBuild;
    uint8_t bType;
    // The suite matters only together with the type: 2000 with the datacenter bit is still Pro
    // when the type is workstation.
    uint16_t wSuite, wArch;
    // The probes outrank the reported number where they disagree: 6.2 with bProbe63 set is 8.1,
    // without it 8, and 10.0 without bProbe10 is unknown. The R2 flag gives way to the x64 and x86
    // server editions, but decides for a 5.2 workstation and for IA64 without the enterprise or
    // datacenter bit.
    bool bIs64, bProbe10, bProbe63, bR2;
    uint32_t dwExpected;
};

// Platform 2 unless said otherwise; the 64-bit answer and the probes as the Windows layer would give them.
const Row kRows[] = {
    {"95", 1, 4, 0, 950, 0, 0, X86, false, false, false, false, ZN_WINDOWS_95},
    {"98", 1, 4, 10, 1998, 0, 0, X86, false, false, false, false, ZN_WINDOWS_98},
    {"Me", 1, 4, 90, 3000, 0, 0, X86, false, false, false, false, ZN_WINDOWS_ME},
    {"9x other minor", 1, 4, 20, 0, 0, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},
    {"9x other major", 1, 5, 0, 0, 0, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},
    {"platform 0", 0, 10, 0, 19045, WS, 0, X64, true, true, false, false, ZN_WINDOWS_UNKNOWN},
    {"platform 3", 3, 10, 0, 19045, WS, 0, X64, true, true, false, false, ZN_WINDOWS_UNKNOWN},

    {"10 x64 21999", 2, 10, 0, 21999, WS, 0, X64, true, true, false, false, ZN_WINDOWS_10_64},
    {"11 x64 22000", 2, 10, 0, 22000, WS, 0, X64, true, true, false, false, ZN_WINDOWS_11_64},
    {"10 x86 21999", 2, 10, 0, 21999, WS, 0, X86, false, true, false, false, ZN_WINDOWS_10},
    {"11 not 64 22000", 2, 10, 0, 22000, WS, 0, X86, false, true, false, false, ZN_WINDOWS_11},
    {"11 on ARM64", 2, 10, 0, 22621, WS, 0, ARM64, false, true, false, false, ZN_WINDOWS_11},
    {"10 on ARM64", 2, 10, 0, 19045, WS, 0, ARM64, false, true, false, false, ZN_WINDOWS_10},
    {"2016 17622", 2, 10, 0, 17622, SRV, 0, X64, true, true, false, false, ZN_WINDOWS_SERVER_2016_64},
    {"2019 17623", 2, 10, 0, 17623, SRV, 0, X64, true, true, false, false, ZN_WINDOWS_SERVER_2019_64},
    {"2019 20284", 2, 10, 0, 20284, DC, 0, X64, true, true, false, false, ZN_WINDOWS_SERVER_2019_64},
    {"2022 20285", 2, 10, 0, 20285, SRV, 0, X64, true, true, false, false, ZN_WINDOWS_SERVER_2022_64},
    {"10.0 server not 64", 2, 10, 0, 20348, SRV, 0, ARM64, false, true, false, false, ZN_WINDOWS_UNKNOWN},
    {"10.0 without probe", 2, 10, 0, 19045, WS, 0, X64, true, false, false, false, ZN_WINDOWS_UNKNOWN},

    {"8.1 x64", 2, 6, 3, 9600, WS, 0, X64, true, false, true, false, ZN_WINDOWS_8_1_64},
    {"8.1 x86", 2, 6, 3, 9600, WS, 0, X86, false, false, true, false, ZN_WINDOWS_8_1},
    {"2012 R2", 2, 6, 3, 9600, SRV, 0, X64, true, false, true, false, ZN_WINDOWS_SERVER_2012_R2_64},
    {"6.3 server not 64", 2, 6, 3, 9600, SRV, 0, X86, false, false, true, false, ZN_WINDOWS_UNKNOWN},
    // A manifest-less GetVersionExW says 6.2 on 8.1: the probe decides.
    {"8.1 seen as 6.2", 2, 6, 2, 9200, WS, 0, X64, true, false, true, false, ZN_WINDOWS_8_1_64},

    {"8 x64", 2, 6, 2, 9200, WS, 0, X64, true, false, false, false, ZN_WINDOWS_8_64},
    {"8 x86", 2, 6, 2, 9200, WS, 0, X86, false, false, false, false, ZN_WINDOWS_8},
    {"2012 x64", 2, 6, 2, 9200, SRV, 0, X64, true, false, false, false, ZN_WINDOWS_SERVER_2012_64},
    {"2012 x86", 2, 6, 2, 9200, DC, 0, X86, false, false, false, false, ZN_WINDOWS_SERVER_2012},
    {"7 x64", 2, 6, 1, 7601, WS, 0, X64, true, false, false, false, ZN_WINDOWS_7_64},
    {"7 x86", 2, 6, 1, 7601, WS, 0, X86, false, false, false, false, ZN_WINDOWS_7},
    {"2008 R2 x64", 2, 6, 1, 7601, SRV, 0, X64, true, false, false, false, ZN_WINDOWS_SERVER_2008_R2_64},
    {"2008 R2 x86", 2, 6, 1, 7601, SRV, 0, X86, false, false, false, false, ZN_WINDOWS_SERVER_2008_R2},
    {"Vista x64", 2, 6, 0, 6002, WS, 0, X64, true, false, false, false, ZN_WINDOWS_VISTA_64},
    {"Vista 32-on-64", 2, 6, 0, 6002, WS, 0, 10, true, false, false, false, ZN_WINDOWS_VISTA_64},
    // Vista and 2008 go by the architecture itself, not by the 64-bit answer.
    {"Vista x86, 64 claimed", 2, 6, 0, 6002, WS, 0, X86, true, false, false, false, ZN_WINDOWS_VISTA},
    {"Vista ARM64", 2, 6, 0, 6002, WS, 0, ARM64, false, false, false, false, ZN_WINDOWS_VISTA},
    {"2008 IA64", 2, 6, 0, 6002, SRV, 0, IA64, true, false, false, false, ZN_WINDOWS_SERVER_2008_64},
    {"2008 x86", 2, 6, 0, 6002, SRV, 0, X86, false, false, false, false, ZN_WINDOWS_SERVER_2008},
    {"6.4", 2, 6, 4, 9841, WS, 0, X64, true, false, false, false, ZN_WINDOWS_UNKNOWN},
    {"7.0", 2, 7, 0, 0, WS, 0, X64, true, false, false, false, ZN_WINDOWS_UNKNOWN},

    {"2003 DC IA64", 2, 5, 2, 3790, SRV, DATACENTER | ENT, IA64, true, false, false, false,
     ZN_WINDOWS_2003_DATACENTER_IA64},
    {"2003 ENT IA64", 2, 5, 2, 3790, SRV, ENT, IA64, true, false, false, false, ZN_WINDOWS_2003_ENTERPRISE_IA64},
    {"2003 IA64 R2", 2, 5, 2, 3790, SRV, BLADE, IA64, true, false, false, true, ZN_WINDOWS_SERVER_2003_R2},
    {"2003 IA64 plain", 2, 5, 2, 3790, SRV, 0, IA64, true, false, false, false, ZN_WINDOWS_SERVER_2003},
    {"2003 DC x64", 2, 5, 2, 3790, DC, DATACENTER | ENT, X64, true, false, false, false,
     ZN_WINDOWS_2003_DATACENTER_X64},
    {"2003 ENT x64", 2, 5, 2, 3790, SRV, ENT, X64, true, false, false, true, ZN_WINDOWS_2003_ENTERPRISE_X64},
    {"2003 STD x64 with R2", 2, 5, 2, 3790, SRV, 0, X64, true, false, false, true, ZN_WINDOWS_2003_STANDARD_X64},
    {"2003 DC x86", 2, 5, 2, 3790, SRV, DATACENTER | ENT | BLADE, X86, false, false, false, false,
     ZN_WINDOWS_2003_DATACENTER},
    {"2003 ENT x86", 2, 5, 2, 3790, SRV, ENT | BLADE, X86, false, false, false, false, ZN_WINDOWS_2003_ENTERPRISE},
    {"2003 Web", 2, 5, 2, 3790, SRV, BLADE, X86, false, false, false, false, ZN_WINDOWS_2003_WEB},
    {"2003 STD x86 with R2", 2, 5, 2, 3790, SRV, 0, X86, false, false, false, true, ZN_WINDOWS_2003_STANDARD},
    {"5.2 workstation R2", 2, 5, 2, 3790, WS, 0, X64, true, false, false, true, ZN_WINDOWS_SERVER_2003_R2},
    {"XP x64 (5.2)", 2, 5, 2, 3790, WS, 0, X64, true, false, false, false, ZN_WINDOWS_XP_PRO_64},
    {"5.2 workstation x86", 2, 5, 2, 3790, WS, 0, X86, false, false, false, false, ZN_WINDOWS_SERVER_2003},
    {"5.2 type 0", 2, 5, 2, 3790, 0, DATACENTER, X64, true, false, false, false, ZN_WINDOWS_SERVER_2003},

    {"XP x64 (5.1)", 2, 5, 1, 2600, WS, PERSONAL, X64, true, false, false, false, ZN_WINDOWS_XP_PRO_64},
    {"XP Home", 2, 5, 1, 2600, WS, PERSONAL, X86, false, false, false, false, ZN_WINDOWS_XP_HOME},
    {"XP Pro", 2, 5, 1, 2600, WS, 0, X86, false, false, false, false, ZN_WINDOWS_XP_PRO},
    {"5.1 server x64", 2, 5, 1, 2600, SRV, 0, X64, true, false, false, false, ZN_WINDOWS_XP_PRO},
    {"2000 Pro", 2, 5, 0, 2195, WS, DATACENTER, X86, false, false, false, false, ZN_WINDOWS_2000_PRO},
    {"2000 DC", 2, 5, 0, 2195, SRV, DATACENTER | ENT, X86, false, false, false, false, ZN_WINDOWS_2000_DATACENTER},
    {"2000 AS", 2, 5, 0, 2195, DC, ENT, X86, false, false, false, false, ZN_WINDOWS_2000_ADVANCED_SERVER},
    {"2000 Server", 2, 5, 0, 2195, SRV, 0, X86, false, false, false, false, ZN_WINDOWS_2000_SERVER},
    {"5.0 type 0", 2, 5, 0, 2195, 0, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},
    {"5.3", 2, 5, 3, 0, WS, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},

    {"NT4 Server ENT", 2, 4, 0, 1381, SRV, ENT, X86, false, false, false, false, ZN_WINDOWS_NT4_SERVER_ENTERPRISE},
    {"NT4 Server", 2, 4, 0, 1381, DC, 0, X86, false, false, false, false, ZN_WINDOWS_NT4_SERVER},
    {"NT4 Workstation", 2, 4, 0, 1381, WS, ENT, X86, false, false, false, false, ZN_WINDOWS_NT4_WORKSTATION},
    {"NT4 type 0", 2, 4, 0, 1381, 0, 0, X86, false, false, false, false, ZN_WINDOWS_NT4_WORKSTATION},
    {"4.1", 2, 4, 1, 0, WS, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},
    {"NT 3.51", 2, 3, 51, 1057, SRV, 0, X86, false, false, false, false, ZN_WINDOWS_NT351},
    {"NT 3.50", 2, 3, 50, 807, WS, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},
    {"NT 3.1", 2, 3, 10, 528, WS, 0, X86, false, false, false, false, ZN_WINDOWS_UNKNOWN},
};

TEST(WindowsVersion, ClassifiesEveryRowOfTheTable)
{
    for (const Row& row : kRows)
    {
        // Starts from zeros, so a field that is not copied below has a fixed value instead of
        // leftover stack contents.
        OSVersionFacts facts = {};
        facts.dwPlatformId = row.dwPlatform;
        facts.dwMajorVersion = row.dwMajor;
        facts.dwMinorVersion = row.dwMinor;
        facts.dwBuildNumber = row.dwBuild;
        facts.wProductType = row.bType;
        facts.wSuiteMask = row.wSuite;
        facts.wProcessorArchitecture = row.wArch;
        // Taken from the row and not worked out from the architecture, since the two may differ on
        // purpose: the ARM64 rows pass false, and one Vista row claims 64 bits on x86.
        facts.bIs64Bit = row.bIs64;
        facts.bIsVersion10_0 = row.bProbe10;
        facts.bIsVersion6_3 = row.bProbe63;
        facts.bServerR2 = row.bR2;
        // An expectation, not an assertion, so one wrong row does not hide the results of those
        // after it.
        EXPECT_EQ(ClassifyOSVersion(facts), row.dwExpected) << row.pszWhat;
    }
}

// ARM64, number 12, is expected to be refused, in line with the table, where Windows 11 on ARM64
// gets the code without the 64 suffix.
TEST(WindowsVersion, SixtyFourBitArchitectures)
{
    for (uint16_t wArch : {6, 7, 9, 10})
        EXPECT_TRUE(IsArchitecture64Bit(wArch)) << wArch;
    for (uint16_t wArch : {0, 1, 5, 11, 12, 0xFFFF})
        EXPECT_FALSE(IsArchitecture64Bit(wArch)) << wArch;
}

// The verification service of a system of the given version, as the kernel answers: the major version
// decides unless it is equal, then the minor one does.
class SystemVerifier final : public VersionVerifier
{
public:
    SystemVerifier(uint32_t dwMajor, uint32_t dwMinor) : m_dwMajor(dwMajor), m_dwMinor(dwMinor) {}
    // Set to false to imitate a system that lacks the service.
    bool bAvailable = true;
    int32_t lFixedStatus = 0; // non-zero: every call answers it

    bool IsAvailable() override { return bAvailable; }
    int32_t Verify(uint32_t dwMajor, uint32_t dwMinor, uint8_t bMajorCondition,
                   uint8_t bMinorCondition) override
    {
        // Skips the comparison altogether, so a preset status hides the system version given to
        // the constructor.
        if (lFixedStatus != 0)
            return lFixedStatus;
        // Only one of the two conditions is used per call. For a wanted 6.2 with "greater or
        // equal", system 10.0 passes on 10 against 6 and its minor 0 is never looked at, while
        // system 6.1 ties on the major and fails on 1 against 2.
        bool bMet = m_dwMajor != dwMajor ? Meets(m_dwMajor, dwMajor, bMajorCondition)
                                         : Meets(m_dwMinor, dwMinor, bMinorCondition);
        // A mismatch is a proper "no" from the service, to be kept apart from error statuses,
        // which mean that no answer was obtained.
        return bMet ? 0 : kStatusRevisionMismatch;
    }

private:
    static bool Meets(uint32_t dwSystem, uint32_t dwWanted, uint8_t bCondition)
    {
        switch (bCondition)
        {
        case kVerConditionEqual:
            return dwSystem == dwWanted;
        case kVerConditionGreater:
            return dwSystem > dwWanted;
        case kVerConditionGreaterEqual:
            return dwSystem >= dwWanted;
        }
        // Any other condition code fails the test, but ADD_FAILURE does not leave the function, so
        // a value must still be returned.
        ADD_FAILURE() << "condition " << int(bCondition);
        return false;
    }
    uint32_t m_dwMajor, m_dwMinor;
};

TEST(WindowsVersion, AtLeastWindows8FromTheVerificationService)
{
    struct Case
    {
        const char* pszWhat;
        uint32_t dwMajor, dwMinor;
        bool bAvailable;
        // Zero lets the fake compare versions. The 0xC... values are negative as int32_t and stand
        // for failed calls; the positive 1 counts as success, which is why version 6.1 yields flag
        // 1 in that row.
        int32_t lFixedStatus;
        // The expected return value tells whether the check could be made, not what it found:
        // Windows 7 expects true here with flag 0.
        bool bRan;
        uint8_t bFlag;
    } cases[] = {
        {"Windows 8 / Server 2012", 6, 2, true, 0, true, 1},
        {"Windows 8.1", 6, 3, true, 0, true, 1},
        {"Windows 10", 10, 0, true, 0, true, 1},
        {"Windows 7", 6, 1, true, 0, true, 0},
        {"Windows XP", 5, 1, true, 0, true, 0},
        {"service missing", 10, 0, false, 0, false, 0},
        {"invalid parameter", 10, 0, true, int32_t(0xC000000D), false, 0},
        {"access denied", 6, 1, true, int32_t(0xC0000022), false, 0},
        {"informational status", 6, 1, true, 1, true, 1},
    };
    for (const Case& c : cases)
    {
        // A fresh verifier for each row keeps one row's settings from reaching the next.
        SystemVerifier verifier(c.dwMajor, c.dwMinor);
        verifier.bAvailable = c.bAvailable;
        verifier.lFixedStatus = c.lFixedStatus;
        // 7 is neither possible answer, so the test notices if the flag is left unwritten. The
        // rows where the check could not be made expect it to be set to 0.
        uint8_t bFlag = 7;
        EXPECT_EQ(IsAtLeastWindows8(verifier, &bFlag), c.bRan) << c.pszWhat;
        EXPECT_EQ(bFlag, c.bFlag) << c.pszWhat;
    }
    // Version 10.0 would pass the check, so the false result comes from the null output pointer
    // alone.
    SystemVerifier verifier(10, 0);
    EXPECT_FALSE(IsAtLeastWindows8(verifier, nullptr));
}
} // namespace
