/*
 * Gathers facts about the running Windows and hands them to ClassifyOSVersion, which turns them
 * into the version code. The version numbers come from RtlGetVersion, with GetVersionExW as the
 * fallback, while RtlVerifyVersionInfo separately answers whether the system is exactly 10.0 or
 * 6.3. These ntdll routines and GetNativeSystemInfo are looked up at run time, so where one is
 * missing the code falls back, answers false or leaves a field zero.
 */
#include "env/WindowsVersion.h"

#include "env/LibraryLoading.h"

#include <cstring>

namespace
{
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using RtlVerifyVersionInfoFn = LONG(WINAPI*)(OSVERSIONINFOEXW*, ULONG, ULONGLONG);
using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);

// Five 4-byte fields and 128 wide characters: 20 + 256 = 276.
constexpr DWORD kShortRecordSize = 276; // OSVERSIONINFOW, without the extended fields

void ClearRecord(OSVERSIONINFOEXW* pRecord)
{
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->dwOSVersionInfoSize = sizeof(*pRecord);
}

static_assert(kVerConditionEqual == VER_EQUAL && kVerConditionGreater == VER_GREATER &&
                  kVerConditionGreaterEqual == VER_GREATER_EQUAL,
              "the portable conditions are the service's own");

// The kernel's version verification, looked up once for one test.
class KernelVersionVerifier final : public VersionVerifier
{
public:
    KernelVersionVerifier()
        : m_pfnVerify(LoadedModuleProc<RtlVerifyVersionInfoFn>(L"ntdll.dll", "RtlVerifyVersionInfo"))
    {
    }

    bool IsAvailable() override { return m_pfnVerify != nullptr; }

    // Calls through m_pfnVerify unchecked, so IsAvailable must have returned true. The result is
    // an NTSTATUS: negative when the condition is not met or the call fails.
    int32_t Verify(uint32_t dwMajor, uint32_t dwMinor, uint8_t bMajorCondition,
                   uint8_t bMinorCondition) override
    {
        OSVERSIONINFOEXW record;
        ClearRecord(&record);
        record.dwMajorVersion = dwMajor;
        record.dwMinorVersion = dwMinor;
        // Each condition is packed into the mask for its own field, so the second call must build
        // on the first one's result.
        ULONGLONG ullMask = VerSetConditionMask(0, VER_MAJORVERSION, bMajorCondition);
        ullMask = VerSetConditionMask(ullMask, VER_MINORVERSION, bMinorCondition);
        return m_pfnVerify(&record, VER_MAJORVERSION | VER_MINORVERSION, ullMask);
    }

private:
    RtlVerifyVersionInfoFn m_pfnVerify;
};

// Exact-version probe: true when the system is exactly dwMajor.dwMinor.
bool IsExactVersion(DWORD dwMajor, DWORD dwMinor)
{
    KernelVersionVerifier verifier;
    return verifier.IsAvailable() && verifier.Verify(dwMajor, dwMinor, VER_EQUAL, VER_EQUAL) >= 0;
}
} // namespace

bool QueryOSVersionInfo(OSVERSIONINFOEXW* record)
{
    if (record == nullptr)
        return false;
    OSVERSIONINFOEXW local;
    ClearRecord(&local);
    // The kernel's own answer is not shaped by the program's compatibility manifest.
    auto pfnGetVersion = LoadedModuleProc<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    if (pfnGetVersion == nullptr || pfnGetVersion(&local) < 0)
    {
        // Start again from a cleared record, since the failed call may have left something in it.
        ClearRecord(&local);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&local)))
        {
            // Retry with the shorter size for a system that refuses the extended record; the
            // product type and suite mask then stay zero.
            local.dwOSVersionInfoSize = kShortRecordSize;
            if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&local)))
                return false;
        }
    }
    // The caller's record is written only here, so a failed query leaves it as it was.
    memcpy(record, &local, sizeof(local));
    return true;
}

bool Is64BitOS()
{
    auto pfnNativeInfo = LoadedModuleProc<GetNativeSystemInfoFn>(L"kernel32.dll", "GetNativeSystemInfo");
    if (pfnNativeInfo == nullptr)
        return false;
    SYSTEM_INFO info;
    memset(&info, 0, sizeof(info));
    pfnNativeInfo(&info);
    return IsArchitecture64Bit(info.wProcessorArchitecture);
}

bool IsAtLeastWindows8(BYTE* flag)
{
    KernelVersionVerifier verifier;
    return IsAtLeastWindows8(verifier, flag);
}

DWORD GetCurrentOSVersion()
{
    OSVERSIONINFOEXW record;
    if (!QueryOSVersionInfo(&record))
        return ZN_WINDOWS_UNKNOWN;
    OSVersionFacts facts = {};
    facts.dwPlatformId = record.dwPlatformId;
    facts.dwMajorVersion = record.dwMajorVersion;
    facts.dwMinorVersion = record.dwMinorVersion;
    facts.dwBuildNumber = record.dwBuildNumber;
    facts.wProductType = record.wProductType;
    facts.wSuiteMask = record.wSuiteMask;
    facts.bIs64Bit = Is64BitOS();
    if (facts.dwPlatformId == VER_PLATFORM_WIN32_NT)
    {
        if (GetModuleHandleA("kernel32.dll") == nullptr)
            return ZN_WINDOWS_UNKNOWN;
        // Without the routine wProcessorArchitecture stays 0, which is also the value for x86.
        if (auto pfnNativeInfo =
                LoadedModuleProc<GetNativeSystemInfoFn>(L"kernel32.dll", "GetNativeSystemInfo"))
        {
            SYSTEM_INFO info;
            memset(&info, 0, sizeof(info));
            pfnNativeInfo(&info);
            facts.wProcessorArchitecture = info.wProcessorArchitecture;
        }
        // Asked separately because GetVersionExW, when it had to serve as the fallback, may report
        // an older version to a program whose manifest does not name the running one.
        facts.bIsVersion10_0 = IsExactVersion(10, 0);
        facts.bIsVersion6_3 = IsExactVersion(6, 3);
        facts.bServerR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    }
    return ClassifyOSVersion(facts);
}
