#include "log/ZNInfraLogger.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"
#include "env/LayoutDirection.h"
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

typedef LONG(WINAPI* PFN_WIN_VERIFY_TRUST)(HWND, GUID*, LPVOID);
} // namespace

bool FileSignatureVerifies(HANDLE hFile, const char* pszPath)
{
    // Taken from the system folder only, so a planted copy beside the executable is never used.
    HMODULE hWinTrust = LoadLibraryExA("wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (hWinTrust == nullptr)
        return false;
    auto pfnVerify = reinterpret_cast<PFN_WIN_VERIFY_TRUST>(
        reinterpret_cast<void*>(GetProcAddress(hWinTrust, "WinVerifyTrust")));
    bool bVerified = false;
    wchar_t wszPath[kLogLongChars];
    if (pfnVerify != nullptr && MultiByteToWideChar(CP_ACP, 0, pszPath, -1, wszPath, int(kLogLongChars)) > 0)
    {
        WINTRUST_FILE_INFO file = {};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = wszPath;
        file.hFile = hFile;
        WINTRUST_DATA data = {};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        GUID action = kVerifyActionGeneric;
        bVerified = pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == 0;
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        pfnVerify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
    FreeLibrary(hWinTrust);
    return bVerified;
}

HMODULE LoadPinnedLibrary(HANDLE hFile)
{
    WCHAR wszFinal[kLogLongChars];
    DWORD cch = GetFinalPathNameByHandleW(hFile, wszFinal, DWORD(kLogLongChars), FILE_NAME_NORMALIZED);
    if (cch == 0 || cch >= kLogLongChars)
        return nullptr;
    WCHAR wszPath[kLogLongChars];
    if (!PlainPathFromFinal(wszFinal, wszPath, kLogLongChars))
        return nullptr;
    // Its own dependencies come from its folder and the system folder, never from PATH or the current folder.
    HMODULE hLibrary =
        LoadLibraryExW(wszPath, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (hLibrary == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
    {
        // A system without those search flags (Windows 7 before KB2533623): the library's own folder first.
        hLibrary = LoadLibraryExW(wszPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return hLibrary;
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
    if (!GetLogFilePath())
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

    // A library beside the executable may have been put there by anyone: it is pinned (no writing,
    // renaming or deleting) from the signature check until it is loaded, and the file loaded is the one
    // checked, by the path its handle really has.
    if (bBesideExecutable)
    {
        HANDLE hPinned =
            CreateFileA(szLibrary, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (hPinned != INVALID_HANDLE_VALUE)
        {
            if (FileSignatureVerifies(hPinned, szLibrary))
                m_hLibrary = LoadPinnedLibrary(hPinned);
            CloseHandle(hPinned);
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
