/*
 * Turns version facts into one ZN_WINDOWS_ code and answers the Windows-8-or-later question,
 * without calling the system itself. ClassifyOSVersion sorts by platform, lets the two probe flags
 * decide 10.0 and 6.3 where they can, and leaves the other NT systems to ClassifyByNumbers, which
 * passes 5.2 on to Classify5_2. No state is kept between calls. The first matching test wins, so
 * moving a test can change the code returned.
 */
#include "env/WindowsVersionClassify.h"

namespace
{
constexpr uint32_t kPlatformWindows = 1; // VER_PLATFORM_WIN32_WINDOWS
constexpr uint32_t kPlatformNT = 2;      // VER_PLATFORM_WIN32_NT
constexpr uint8_t kWorkstation = 1;      // VER_NT_WORKSTATION
constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDatacenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;
constexpr uint16_t kSuiteBlade = 0x0400;
constexpr uint16_t kArchItanium = 6;
constexpr uint16_t kArchX64 = 9;

bool IsServer(const OSVersionFacts& facts) { return facts.wProductType == 2 || facts.wProductType == 3; }
// Suite bits can be set together, so the order of the tests matters: a mask of 0x0082 holds both
// Datacenter and Enterprise, and the branches that know both ask for Datacenter first.
bool HasSuite(const OSVersionFacts& facts, uint16_t wBit) { return (facts.wSuiteMask & wBit) != 0; }

uint32_t ServerR2Rule(const OSVersionFacts& facts)
{
    if (facts.bServerR2)
        return ZN_WINDOWS_SERVER_2003_R2;
    if (facts.wProductType == kWorkstation && facts.wProcessorArchitecture == kArchX64)
        return ZN_WINDOWS_XP_PRO_64;
    return ZN_WINDOWS_SERVER_2003;
}

uint32_t Classify5_2(const OSVersionFacts& f)
{
    // Product types other than 2 and 3 leave here, which is how an x64 workstation with version
    // 5.2 becomes XP Professional 64 and not a Server 2003 edition.
    if (!IsServer(f))
        return ServerR2Rule(f);
    if (f.wProcessorArchitecture == kArchItanium)
    {
        if (HasSuite(f, kSuiteDatacenter))
            return ZN_WINDOWS_2003_DATACENTER_IA64;
        if (HasSuite(f, kSuiteEnterprise))
            return ZN_WINDOWS_2003_ENTERPRISE_IA64;
        return ServerR2Rule(f);
    }
    if (f.wProcessorArchitecture == kArchX64)
    {
        if (HasSuite(f, kSuiteDatacenter))
            return ZN_WINDOWS_2003_DATACENTER_X64;
        if (HasSuite(f, kSuiteEnterprise))
            return ZN_WINDOWS_2003_ENTERPRISE_X64;
        return ZN_WINDOWS_2003_STANDARD_X64;
    }
    if (HasSuite(f, kSuiteDatacenter))
        return ZN_WINDOWS_2003_DATACENTER;
    if (HasSuite(f, kSuiteEnterprise))
        return ZN_WINDOWS_2003_ENTERPRISE;
    // Blade counts only when neither larger edition matched, and only on architectures other than
    // Itanium and x64, which have returned by now.
    if (HasSuite(f, kSuiteBlade))
        return ZN_WINDOWS_2003_WEB;
    return ZN_WINDOWS_2003_STANDARD;
}

// The systems the exact-version probes leave open (all but 10.0 and the 6.3 editions ClassifyOSVersion names
// itself), told by the major and minor numbers of the version record, then product type, suites and
// architecture.
uint32_t ClassifyByNumbers(const OSVersionFacts& f)
{
    const bool bWorkstation = f.wProductType == kWorkstation;
    const uint32_t dwMajor = f.dwMajorVersion, dwMinor = f.dwMinorVersion;
    if (dwMajor == 6)
    {
        switch (dwMinor)
        {
        case 2:
            if (bWorkstation)
                return f.bIs64Bit ? ZN_WINDOWS_8_64 : ZN_WINDOWS_8;
            return f.bIs64Bit ? ZN_WINDOWS_SERVER_2012_64 : ZN_WINDOWS_SERVER_2012;
        case 1:
            if (bWorkstation)
                return f.bIs64Bit ? ZN_WINDOWS_7_64 : ZN_WINDOWS_7;
            return f.bIs64Bit ? ZN_WINDOWS_SERVER_2008_R2_64 : ZN_WINDOWS_SERVER_2008_R2;
        case 0:
        {
            // Vista and Server 2008 go by the native architecture itself, not by the 64-bit answer.
            const bool bNative64 = IsArchitecture64Bit(f.wProcessorArchitecture);
            if (bWorkstation)
                return bNative64 ? ZN_WINDOWS_VISTA_64 : ZN_WINDOWS_VISTA;
            return bNative64 ? ZN_WINDOWS_SERVER_2008_64 : ZN_WINDOWS_SERVER_2008;
        }
        // Minor 3 has no case of its own: a 32-bit 6.3 server, which ClassifyOSVersion passes on,
        // ends here when its record says 6.3.
        default:
            return ZN_WINDOWS_UNKNOWN;
        }
    }
    if (dwMajor == 5)
    {
        switch (dwMinor)
        {
        case 2:
            return Classify5_2(f);
        case 1:
            if (bWorkstation && f.wProcessorArchitecture == kArchX64)
                return ZN_WINDOWS_XP_PRO_64;
            return HasSuite(f, kSuitePersonal) ? ZN_WINDOWS_XP_HOME : ZN_WINDOWS_XP_PRO;
        case 0:
            if (bWorkstation)
                return ZN_WINDOWS_2000_PRO;
            if (!IsServer(f))
                return ZN_WINDOWS_UNKNOWN;
            if (HasSuite(f, kSuiteDatacenter))
                return ZN_WINDOWS_2000_DATACENTER;
            if (HasSuite(f, kSuiteEnterprise))
                return ZN_WINDOWS_2000_ADVANCED_SERVER;
            return ZN_WINDOWS_2000_SERVER;
        default:
            return ZN_WINDOWS_UNKNOWN;
        }
    }
    if (dwMajor == 4)
    {
        if (dwMinor != 0)
            return ZN_WINDOWS_UNKNOWN;
        if (IsServer(f))
            return HasSuite(f, kSuiteEnterprise) ? ZN_WINDOWS_NT4_SERVER_ENTERPRISE : ZN_WINDOWS_NT4_SERVER;
        // Any product type but 2 and 3 lands here, so an NT 4 record with type 0 counts as a
        // workstation.
        return ZN_WINDOWS_NT4_WORKSTATION;
    }
    if (dwMajor == 3 && dwMinor == 51)
        return ZN_WINDOWS_NT351;
    return ZN_WINDOWS_UNKNOWN;
}
} // namespace

bool IsArchitecture64Bit(uint16_t wProcessorArchitecture)
{
    return wProcessorArchitecture == 6 || wProcessorArchitecture == 7 || wProcessorArchitecture == 9 ||
           wProcessorArchitecture == 10;
}

uint32_t ClassifyOSVersion(const OSVersionFacts& f)
{
    if (f.dwPlatformId == kPlatformWindows)
    {
        if (f.dwMajorVersion != 4)
            return ZN_WINDOWS_UNKNOWN;
        switch (f.dwMinorVersion)
        {
        case 0:
            return ZN_WINDOWS_95;
        case 10:
            return ZN_WINDOWS_98;
        case 90:
            return ZN_WINDOWS_ME;
        default:
            return ZN_WINDOWS_UNKNOWN;
        }
    }
    if (f.dwPlatformId != kPlatformNT)
        return ZN_WINDOWS_UNKNOWN;

    const bool bWorkstation = f.wProductType == kWorkstation;
    // The probe flags outrank the numbers in the record: a workstation with this flag set and a
    // record that says 6.2 still comes out as Windows 10 or 11, not as Windows 8.
    if (f.bIsVersion10_0)
    {
        if (bWorkstation)
        {
            // Windows 10 and 11 both answer to 10.0, so the build decides: 19045 gives Windows 10,
            // 22631 gives Windows 11.
            if (f.dwBuildNumber < 22000)
                return f.bIs64Bit ? ZN_WINDOWS_10_64 : ZN_WINDOWS_10;
            return f.bIs64Bit ? ZN_WINDOWS_11_64 : ZN_WINDOWS_11;
        }
        if (f.bIs64Bit)
        {
            // The tests run from the newest down because each has only a lower bound: 20348 stops
            // at 2022, 17763 goes on to 2019, and 14393 fails both and is 2016.
            if (f.dwBuildNumber >= 20285)
                return ZN_WINDOWS_SERVER_2022_64;
            if (f.dwBuildNumber >= 17623)
                return ZN_WINDOWS_SERVER_2019_64;
            return ZN_WINDOWS_SERVER_2016_64;
        }
    }
    if (f.bIsVersion6_3)
    {
        if (bWorkstation)
            return f.bIs64Bit ? ZN_WINDOWS_8_1_64 : ZN_WINDOWS_8_1;
        if (f.bIs64Bit)
            return ZN_WINDOWS_SERVER_2012_R2_64;
    }
    // A 32-bit server with a probe flag set also arrives here and is judged by its numbers; a
    // major version of 10 matches no branch and gives unknown.
    return ClassifyByNumbers(f);
}

bool IsAtLeastWindows8(VersionVerifier& verifier, uint8_t* pbFlag)
{
    if (pbFlag == nullptr)
        return false;
    *pbFlag = 0;
    // The flag is already 0 here, so a caller never finds an old value in it after a failed test.
    if (!verifier.IsAvailable())
        return false;
    // The service compares the major version first and the minor one only on an equal major, so 6.3 and
    // 10.0 pass and 6.1 does not; 6.2 itself must pass, hence "greater or equal" on both.
    int32_t lStatus = verifier.Verify(6, 2, kVerConditionGreaterEqual, kVerConditionGreaterEqual);
    if (lStatus >= 0)
    {
        *pbFlag = 1;
        return true;
    }
    return lStatus == kStatusRevisionMismatch; // ran, and the system is older
}
