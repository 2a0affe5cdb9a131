// The version codes and the rules that turn a handful of version facts into one of them. Portable, so
// the rules are tested on the host with facts of any Windows.
#pragma once

#include <cstdint>

constexpr uint32_t ZN_WINDOWS_UNKNOWN = 0;
constexpr uint32_t ZN_WINDOWS_VISTA = 50001;
constexpr uint32_t ZN_WINDOWS_SERVER_2008 = 50002;
constexpr uint32_t ZN_WINDOWS_2003_DATACENTER_IA64 = 50003;
constexpr uint32_t ZN_WINDOWS_2003_ENTERPRISE_IA64 = 50004;
constexpr uint32_t ZN_WINDOWS_2003_DATACENTER_X64 = 50005;
constexpr uint32_t ZN_WINDOWS_2003_ENTERPRISE_X64 = 50006;
constexpr uint32_t ZN_WINDOWS_2003_STANDARD_X64 = 50007;
constexpr uint32_t ZN_WINDOWS_2003_DATACENTER = 50008;
constexpr uint32_t ZN_WINDOWS_2003_ENTERPRISE = 50009;
constexpr uint32_t ZN_WINDOWS_2003_WEB = 50010;
constexpr uint32_t ZN_WINDOWS_2003_STANDARD = 50011;
constexpr uint32_t ZN_WINDOWS_SERVER_2003_R2 = 50012;
constexpr uint32_t ZN_WINDOWS_XP_PRO_64 = 50013;
constexpr uint32_t ZN_WINDOWS_SERVER_2003 = 50014;
constexpr uint32_t ZN_WINDOWS_XP_HOME = 50015;
constexpr uint32_t ZN_WINDOWS_XP_PRO = 50016;
constexpr uint32_t ZN_WINDOWS_2000_DATACENTER = 50017;
constexpr uint32_t ZN_WINDOWS_2000_ADVANCED_SERVER = 50018;
constexpr uint32_t ZN_WINDOWS_2000_PRO = 50019;
constexpr uint32_t ZN_WINDOWS_NT4_WORKSTATION = 50020;
constexpr uint32_t ZN_WINDOWS_NT4_SERVER_ENTERPRISE = 50021;
constexpr uint32_t ZN_WINDOWS_NT4_SERVER = 50022;
constexpr uint32_t ZN_WINDOWS_95 = 50023;
constexpr uint32_t ZN_WINDOWS_98 = 50024;
constexpr uint32_t ZN_WINDOWS_ME = 50025;
constexpr uint32_t ZN_WINDOWS_VISTA_64 = 50026;
constexpr uint32_t ZN_WINDOWS_NT351 = 50027;
constexpr uint32_t ZN_WINDOWS_2000_SERVER = 50028;
constexpr uint32_t ZN_WINDOWS_SERVER_2008_64 = 50029;
constexpr uint32_t ZN_WINDOWS_SERVER_2008_R2 = 50030;
constexpr uint32_t ZN_WINDOWS_SERVER_2008_R2_64 = 50031;
constexpr uint32_t ZN_WINDOWS_7 = 50032;
constexpr uint32_t ZN_WINDOWS_7_64 = 50033;
constexpr uint32_t ZN_WINDOWS_8 = 50034;
constexpr uint32_t ZN_WINDOWS_8_64 = 50035;
constexpr uint32_t ZN_WINDOWS_SERVER_2012 = 50036;
constexpr uint32_t ZN_WINDOWS_SERVER_2012_64 = 50037;
constexpr uint32_t ZN_WINDOWS_8_1 = 50038;
constexpr uint32_t ZN_WINDOWS_8_1_64 = 50039;
constexpr uint32_t ZN_WINDOWS_SERVER_2012_R2_64 = 50040;
constexpr uint32_t ZN_WINDOWS_10 = 50041;
constexpr uint32_t ZN_WINDOWS_10_64 = 50042;
constexpr uint32_t ZN_WINDOWS_SERVER_2016_64 = 50043;
constexpr uint32_t ZN_WINDOWS_SERVER_2019_64 = 50046;
constexpr uint32_t ZN_WINDOWS_SERVER_2022_64 = 50047;
constexpr uint32_t ZN_WINDOWS_11 = 50048;
constexpr uint32_t ZN_WINDOWS_11_64 = 50049;

// What the classification reads; the Windows layer gathers it (WindowsVersion.cpp).
struct OSVersionFacts
{
    uint32_t dwPlatformId;           // 1 the 95/98/Me line, 2 NT
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint8_t wProductType;            // 1 workstation, 2 domain controller, 3 server
    uint16_t wSuiteMask;
    uint16_t wProcessorArchitecture; // native; 0 when the system cannot tell
    bool bIs64Bit;                   // Is64BitOS
    bool bIsVersion10_0;             // exact-version probe 10.0
    bool bIsVersion6_3;              // exact-version probe 6.3
    bool bServerR2;                  // GetSystemMetrics(SM_SERVERR2) non-zero
};

// True for the native architectures that make a 64-bit system: Itanium, Alpha64, x64 and 32-on-64.
// ARM64 is not among them.
bool IsArchitecture64Bit(uint16_t wProcessorArchitecture);

// The version code for these facts, ZN_WINDOWS_UNKNOWN when they name no system the table knows.
uint32_t ClassifyOSVersion(const OSVersionFacts& facts);

// The conditions of the version verification service (VER_EQUAL, VER_GREATER, VER_GREATER_EQUAL).
constexpr uint8_t kVerConditionEqual = 1;
constexpr uint8_t kVerConditionGreater = 2;
constexpr uint8_t kVerConditionGreaterEqual = 3;
// The service's answer when the system does not meet the conditions (STATUS_REVISION_MISMATCH).
constexpr int32_t kStatusRevisionMismatch = int32_t(0xC0000059);

// The version verification service as the Windows-8 test uses it; the Windows layer puts the kernel's own
// behind it (WindowsVersion.cpp).
class VersionVerifier
{
public:
    // False when the service cannot be found.
    virtual bool IsAvailable() = 0;
    // The status for the running system's major and minor version against dwMajor.dwMinor under the two
    // conditions; not negative when they are met.
    virtual int32_t Verify(uint32_t dwMajor, uint32_t dwMinor, uint8_t bMajorCondition,
                           uint8_t bMinorCondition) = 0;

protected:
    ~VersionVerifier() = default;
};

// True when the test ran; *pbFlag receives 1 for Windows 6.2 or later, 0 otherwise. A service that cannot be
// found, or that fails with anything but a revision mismatch, means the test did not run. A null flag: false.
bool IsAtLeastWindows8(VersionVerifier& verifier, uint8_t* pbFlag);
