#include "log/ZNInfraLogger.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"
#include "env/LayoutDirection.h"
#include "env/OwnedHandle.h"
#include "log/LogConfiguration.h"

#include <wintrust.h>

#include <cstring>

namespace
{
// Held while the instance is made; a zeroed lock is ready before any constructor runs.
SRWLOCK g_creationLock = SRWLOCK_INIT;

constexpr const char* kModuleName = "znunpack.exe";

// WINTRUST_ACTION_GENERIC_VERIFY_V2
const GUID kVerifyActionGeneric = {
    0xaac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};
// What the verification answers when a certificate's revocation state could not be learned (the server
// offline, or no revocation information): not the answer for a revoked one (CERT_E_REVOKED).
bool RevocationUnknown(LONG lResult)
{
    return lResult == LONG(0x800B010E)     // CERT_E_REVOCATION_FAILURE
           || lResult == LONG(0x80092012)  // CRYPT_E_NO_REVOCATION_CHECK
           || lResult == LONG(0x80092013); // CRYPT_E_REVOCATION_OFFLINE
}

// A signer's certificate as encoded bytes; a code-signing certificate takes a few kilobytes.
struct SignerCertificate
{
    BYTE ab[16384];
    DWORD cb;
};

typedef LONG(WINAPI* PFN_WIN_VERIFY_TRUST)(HWND, GUID*, LPVOID);
typedef CRYPT_PROVIDER_DATA*(WINAPI* PFN_PROV_DATA_FROM_STATE)(HANDLE);
typedef CRYPT_PROVIDER_SGNR*(WINAPI* PFN_PROV_SIGNER_FROM_CHAIN)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
typedef CRYPT_PROVIDER_CERT*(WINAPI* PFN_PROV_CERT_FROM_CHAIN)(CRYPT_PROVIDER_SGNR*, DWORD);

// The executable this process runs from, pinned by start-up: its signer is the one a library beside it
// must carry.
HANDLE g_hImage = INVALID_HANDLE_VALUE;

class WinTrust
{
public:
    WinTrust()
    {
        // Taken from the system folder only, so a planted copy beside the executable is never used.
        m_hModule = LoadLibraryExA("wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (m_hModule == nullptr)
            return;
        m_pfnVerify = Resolve<PFN_WIN_VERIFY_TRUST>("WinVerifyTrust");
        m_pfnProvData = Resolve<PFN_PROV_DATA_FROM_STATE>("WTHelperProvDataFromStateData");
        m_pfnSigner = Resolve<PFN_PROV_SIGNER_FROM_CHAIN>("WTHelperGetProvSignerFromChain");
        m_pfnCert = Resolve<PFN_PROV_CERT_FROM_CHAIN>("WTHelperGetProvCertFromChain");
    }
    ~WinTrust()
    {
        if (m_hModule != nullptr)
            FreeLibrary(m_hModule);
    }
    WinTrust(const WinTrust&) = delete;
    WinTrust& operator=(const WinTrust&) = delete;

    // Verifies the file's Authenticode signature and copies its signer's certificate. Revocation is
    // checked along the chain; only where the system cannot learn it is the signature taken on its own.
    bool VerifiedSigner(HANDLE hFile, const wchar_t* pwszPath, SignerCertificate* pSigner)
    {
        pSigner->cb = 0;
        if (m_pfnVerify == nullptr || m_pfnProvData == nullptr || m_pfnSigner == nullptr ||
            m_pfnCert == nullptr)
            return false;
        LONG lResult = Verify(hFile, pwszPath, WTD_REVOKE_WHOLECHAIN, pSigner);
        if (RevocationUnknown(lResult))
            lResult = Verify(hFile, pwszPath, WTD_REVOKE_NONE, pSigner);
        return lResult == 0 && pSigner->cb > 0;
    }

private:
    template <typename Fn> Fn Resolve(const char* pszName)
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, pszName)));
    }

    LONG Verify(HANDLE hFile, const wchar_t* pwszPath, DWORD dwRevocation, SignerCertificate* pSigner)
    {
        pSigner->cb = 0;
        // The file is read through the caller's handle, from the start.
        SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
        WINTRUST_FILE_INFO file = {};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = pwszPath;
        file.hFile = hFile;
        WINTRUST_DATA data = {};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = dwRevocation;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        data.dwProvFlags = dwRevocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        GUID action = kVerifyActionGeneric;
        LONG lResult = m_pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        if (lResult == 0)
            lResult = CopySigner(data.hWVTStateData, pSigner) ? 0 : LONG(TRUST_E_NOSIGNATURE);
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        m_pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        return lResult;
    }

    // The certificate the first signer signed with, as the verification found it.
    bool CopySigner(HANDLE hState, SignerCertificate* pSigner)
    {
        CRYPT_PROVIDER_DATA* pProvider = hState != nullptr ? m_pfnProvData(hState) : nullptr;
        CRYPT_PROVIDER_SGNR* pSgnr = pProvider != nullptr ? m_pfnSigner(pProvider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* pCert =
            pSgnr != nullptr && pSgnr->csCertChain > 0 ? m_pfnCert(pSgnr, 0) : nullptr;
        if (pCert == nullptr || pCert->pCert == nullptr || pCert->pCert->cbCertEncoded == 0 ||
            pCert->pCert->cbCertEncoded > sizeof(pSigner->ab))
            return false;
        memcpy(pSigner->ab, pCert->pCert->pbCertEncoded, pCert->pCert->cbCertEncoded);
        pSigner->cb = pCert->pCert->cbCertEncoded;
        return true;
    }

    HMODULE m_hModule = nullptr;
    PFN_WIN_VERIFY_TRUST m_pfnVerify = nullptr;
    PFN_PROV_DATA_FROM_STATE m_pfnProvData = nullptr;
    PFN_PROV_SIGNER_FROM_CHAIN m_pfnSigner = nullptr;
    PFN_PROV_CERT_FROM_CHAIN m_pfnCert = nullptr;
};

// The plain path an open file really has. False when the system cannot tell it.
bool PathOfHandle(HANDLE hFile, WCHAR* pwszPath)
{
    WCHAR wszFinal[kLogLongChars];
    DWORD cch = GetFinalPathNameByHandleW(hFile, wszFinal, DWORD(kLogLongChars), FILE_NAME_NORMALIZED);
    return cch > 0 && cch < kLogLongChars && PlainPathFromFinal(wszFinal, pwszPath, kLogLongChars);
}
} // namespace

void SetBootstrapperImage(HANDLE hImage)
{
    g_hImage = hImage;
}

bool FileSignerMatches(HANDLE hFile, HANDLE hSignedBy)
{
    if (hFile == INVALID_HANDLE_VALUE || hFile == nullptr || hSignedBy == INVALID_HANDLE_VALUE ||
        hSignedBy == nullptr)
        return false;
    WCHAR wszFile[kLogLongChars], wszSignedBy[kLogLongChars];
    if (!PathOfHandle(hFile, wszFile) || !PathOfHandle(hSignedBy, wszSignedBy))
        return false;
    // Static: two certificates' room is more than the stack of this thread should carry.
    static SignerCertificate s_expected, s_found;
    WinTrust trust;
    // Unsigned, altered or revoked, the executable vouches for nothing beside it.
    if (!trust.VerifiedSigner(hSignedBy, wszSignedBy, &s_expected) ||
        !trust.VerifiedSigner(hFile, wszFile, &s_found))
        return false;
    // The very certificate, not one that merely carries the same names.
    return s_found.cb == s_expected.cb && memcmp(s_found.ab, s_expected.ab, s_found.cb) == 0;
}

HMODULE LoadPinnedLibrary(HANDLE hFile)
{
    WCHAR wszPath[kLogLongChars];
    if (!PathOfHandle(hFile, wszPath))
        return nullptr;
    // Its own dependencies come from the system folder only: its folder may hold anything (a download
    // folder), and whatever lies there beside it carries no signature that was checked.
    return LoadLibraryExW(wszPath, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

CZNInfraLogger* CZNInfraLogger::GetInstance()
{
    AcquireSRWLockExclusive(&g_creationLock);
    // Its destructor, the teardown, runs at a normal program exit.
    static CZNInfraLogger s_instance;
    ReleaseSRWLockExclusive(&g_creationLock);
    return &s_instance;
}

CZNInfraLogger::CZNInfraLogger()
{
    if (!GetProcessName(m_texts.szProcessName))
        OutputDebugStringA("CZNInfraLogger : GetProcessName Failed");
    m_bHasLogFile = GetLogFilePath() ? 1 : 0;
    if (m_bHasLogFile == 0)
        OutputDebugStringA("CZNInfraLogger : GetLogFilePath Failed");
    StringCchCopyA(m_szModuleName, kLogNameChars, kModuleName);
    SetLogConfig();
}

CZNInfraLogger::~CZNInfraLogger()
{
    if (m_pfnUnSubscribe == nullptr || m_bEnabled != 1)
        return;
    if (m_bSubscribed == 1)
    {
        m_pfnUnSubscribe(1);
        m_bSubscribed = 0;
    }
    m_bEnabled = 0;
    m_pfnSubscribe = nullptr;
    m_pfnSetConfig = nullptr;
    m_pfnWriteLog = nullptr;
    FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
}

BOOL CZNInfraLogger::GetLogFilePath()
{
    char szProduct[kLogLongChars];
    bool bProduct = CFGetProductPath(szProduct, kLogLongChars);
    const char* pszFailure = MakeLogFilePath(m_texts.szProcessName, bProduct ? szProduct : nullptr,
                                             m_texts.szLogFilePath, kLogLongChars);
    if (pszFailure == nullptr)
        return TRUE;
    OutputDebugStringA(pszFailure);
    return FALSE;
}

BOOL CZNInfraLogger::SetLogConfig()
{
    LogConfig config = {};
    BYTE bEnabled = 0;
    if (!ReadLogConfiguration(&config, &bEnabled, &m_texts))
    {
        OutputDebugStringA("SetLogConfig : ReadLogConfiguration failed");
        return FALSE;
    }
    if (bEnabled == 0)
    {
        OutputDebugStringA("SetLogConfig : logs are disabled.");
        return FALSE;
    }
    // Without a log file of its own the library is never handed a path, nor loaded to pick one itself.
    if (m_bHasLogFile == 0)
    {
        OutputDebugStringA("SetLogConfig : no log file path, logging stays off.");
        return FALSE;
    }
    if (!InitializeLoggerInterfaces())
    {
        OutputDebugStringA("SetLogConfig : InitializeLoggerInterfaces failed");
        return FALSE;
    }
    // Only the bootstrapper under its own name takes part in the product's log set-up; under any other
    // file name its records are forwarded as they are.
    if (lstrcmpiA(m_texts.szProcessName, kModuleName) != 0)
    {
        m_bEnabled = 1;
        return TRUE;
    }
    char szSubscription[kLogNameChars] = {};
    if (m_pfnSubscribe(1, szSubscription) != 0)
    {
        OutputDebugStringA("SetLogConfig : Subscribe failed");
        OutputDebugStringA("CZNInfraLogger : SetLogConfig Failed");
        return FALSE;
    }
    config.pszLogFilePath = m_texts.szLogFilePath;
    config.dwReserved = 0;
    if (m_pfnSetConfig(&config) == 0)
    {
        OutputDebugStringA("SetLogConfig : SetConfigW failed");
        OutputDebugStringA("CZNInfraLogger : SetLogConfig Failed");
        return FALSE;
    }
    m_bEnabled = 1;
    m_bSubscribed = 1;
    return TRUE;
}

BOOL CZNInfraLogger::InitializeLoggerInterfaces()
{
    OutputDebugStringA("InitializeLoggerInterfaces : Entry.");
    char szLibrary[kLogLongChars];
    bool bBesideExecutable = false;
    if (!GetGivenFilePath("logrelay.dll", szLibrary, &bBesideExecutable))
    {
        OutputDebugStringA("InitializeLoggerInterfaces : GetGivenFilePath failed.");
        return FALSE;
    }

    // A library beside the executable may have been put there by anyone (a download folder): only one
    // signed by the executable's own signer is taken. It is pinned (no writing, renaming or deleting) from
    // the signature check until it is loaded, and the file loaded is the one checked, by the path its
    // handle really has.
    if (bBesideExecutable)
    {
        OwnedHandle pinned(
            CreateFileA(szLibrary, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pinned.IsValid())
        {
            if (FileSignerMatches(pinned.Get(), g_hImage))
                m_hLibrary = LoadPinnedLibrary(pinned.Get());
            else
                OutputDebugStringA(
                    "InitializeLoggerInterfaces : library not signed by the executable's signer.");
        }
    }
    else
        m_hLibrary = LoadLibraryExA(szLibrary, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_hLibrary == nullptr || m_hLibrary == INVALID_HANDLE_VALUE)
    {
        m_hLibrary = nullptr;
        OutputDebugStringA("InitializeLoggerInterfaces : LoadLibraryEx failed.");
        return FALSE;
    }

    auto resolve = [this](const char* pszName)
    { return reinterpret_cast<void*>(GetProcAddress(m_hLibrary, pszName)); };
    m_pfnSubscribe = reinterpret_cast<PFN_LOG_SUBSCRIBE>(resolve("Subscribe"));
    if (m_pfnSubscribe == nullptr)
    {
        OutputDebugStringA("InitializeLoggerInterfaces : GetProcAddress failed Subscribe function");
        return FALSE;
    }
    m_pfnSetConfig = reinterpret_cast<PFN_LOG_SETCONFIG>(resolve("SetConfig"));
    if (m_pfnSetConfig == nullptr)
    {
        OutputDebugStringA("InitializeLoggerInterfaces : GetProcAddress failed SetConfigW function");
        return FALSE;
    }
    m_pfnWriteLog = reinterpret_cast<PFN_LOG_WRITELOG>(resolve("WriteLog"));
    if (m_pfnWriteLog == nullptr)
        return FALSE;
    m_pfnUnSubscribe = reinterpret_cast<PFN_LOG_UNSUBSCRIBE>(resolve("UnSubscribe"));
    if (m_pfnUnSubscribe == nullptr)
    {
        OutputDebugStringA("InitializeLoggerInterfaces : GetProcAddress failed m_pfnUnSubscribe function");
        return FALSE;
    }
    OutputDebugStringA("InitializeLoggerInterfaces : Exit");
    return TRUE;
}

void CZNInfraLogger::WriteToLog(int nLevel, const char* pszFile, const char* pszFunction, int nLine,
                                const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    WriteToLogV(nLevel, pszFile, pszFunction, nLine, pszFormat, args);
    va_end(args);
}

void CZNInfraLogger::WriteToLogV(int nLevel, const char* pszFile, const char* pszFunction, int nLine,
                                 const char* pszFormat, va_list args)
{
    if (m_bEnabled == 0 || m_pfnWriteLog == nullptr)
        return;
    char szMessage[kLogLongChars];
    FormatLogMessage(szMessage, kLogLongChars, pszFormat, args);
    char szFileName[kLogLongChars];
    if (!SourceFileName(pszFile, szFileName, kLogLongChars))
        OutputDebugStringA("StringCchCopyA failed.");
    m_pfnWriteLog(MapLogLevel(nLevel), "%s", m_szModuleName, szFileName, pszFunction, nLine, szMessage);
}
