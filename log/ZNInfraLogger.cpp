/*
 * Forwards the program's log records to a logging library that is loaded at run time, and drops
 * them while logging is off. The first GetInstance call constructs the single logger, which finds
 * its process name and log path, reads the configuration, loads the library and, under the
 * bootstrapper's own name, subscribes and hands over the configuration. SetBootstrapperImage has
 * to come before that call, since the handle is used while the library is loaded. From then on
 * m_bEnabled decides whether WriteToLogV passes a record on, and the destructor undoes the set-up.
 */
#include "log/ZNInfraLogger.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"
#include "env/LayoutDirection.h"
#include "env/LibraryLoading.h"
#include "log/LogConfiguration.h"

#include <cstring>

namespace
{
// Held while the instance is made; a zeroed lock is ready before any constructor runs.
SRWLOCK g_creationLock = SRWLOCK_INIT;

// Serves both as the module name in the records and as the file name SetLogConfig compares the
// process with.
constexpr const char* kModuleName = "znunpack.exe";

// The executable this process runs from, pinned by start-up: its signer is the one a library beside it
// must carry.
HANDLE g_hImage = INVALID_HANDLE_VALUE;
} // namespace

void SetBootstrapperImage(HANDLE hImage)
{
    // The handle is only stored, neither duplicated nor closed here, so it must stay open until
    // the logger has been constructed.
    g_hImage = hImage;
}

CZNInfraLogger* CZNInfraLogger::GetInstance()
{
    // Held through the whole construction, so a second thread waits for a finished instance. The
    // lock is not recursive: nothing the constructor calls may call GetInstance, or the thread
    // would wait for itself.
    AcquireSRWLockExclusive(&g_creationLock);
    // Its destructor, the teardown, runs at a normal program exit.
    static CZNInfraLogger s_instance;
    ReleaseSRWLockExclusive(&g_creationLock);
    return &s_instance;
}

CZNInfraLogger::CZNInfraLogger()
{
    // The name comes first because both the log path and the enable lists depend on it.
    if (!GetProcessName(m_texts.szProcessName))
        OutputDebugStringA("CZNInfraLogger : GetProcessName Failed");
    // Must be settled before SetLogConfig, which refuses to load the library without a log path.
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
    // A process running under another file name was enabled without subscribing, so it only
    // releases the library.
    if (m_bSubscribed == 1)
    {
        m_pfnUnSubscribe(1);
        m_bSubscribed = 0;
    }
    // The flag and the pointers are cleared before FreeLibrary, because the code they lead to may
    // be gone afterwards.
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
    // A null folder makes MakeLogFilePath return its failure text, which is printed below.
    const char* pszFailure = MakeLogFilePath(m_texts.szProcessName, bProduct ? szProduct : nullptr,
                                             m_texts.szLogFilePath, kLogLongChars);
    if (pszFailure == nullptr)
        return TRUE;
    OutputDebugStringA(pszFailure);
    return FALSE;
}

BOOL CZNInfraLogger::SetLogConfig()
{
    // Zeroed because the reader leaves some fields alone, such as the trace level when the file
    // gives -1.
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
        // This path calls neither Subscribe nor SetConfig, so there is no subscription for the
        // destructor to end.
        m_bEnabled = 1;
        return TRUE;
    }
    char szSubscription[kLogNameChars] = {};
    // Subscribe reports success with zero, whereas SetConfig below reports failure with zero.
    if (m_pfnSubscribe(1, szSubscription) != 0)
    {
        OutputDebugStringA("SetLogConfig : Subscribe failed");
        OutputDebugStringA("CZNInfraLogger : SetLogConfig Failed");
        return FALSE;
    }
    // The configuration reader does not fill in the path. It points into m_texts, as the other
    // texts do, and so stays valid as long as the logger.
    config.pszLogFilePath = m_texts.szLogFilePath;
    config.dwReserved = 0;
    if (m_pfnSetConfig(&config) == 0)
    {
        OutputDebugStringA("SetLogConfig : SetConfigW failed");
        OutputDebugStringA("CZNInfraLogger : SetLogConfig Failed");
        return FALSE;
    }
    // Set only after the library has accepted the configuration, so no record is forwarded before
    // that.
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

    // Passes on where the library was found together with the image handle, because a library
    // beside the executable must carry the executable's signer.
    switch (LoadProductLibrary(szLibrary, bBesideExecutable, g_hImage, &m_hLibrary))
    {
    case ProductLibraryLoad::Loaded:
        break;
    case ProductLibraryLoad::NotSigned:
        OutputDebugStringA("InitializeLoggerInterfaces : library not signed by the executable's signer.");
        // A rejected signature ends like any failed load, so both messages appear.
        [[fallthrough]];
    case ProductLibraryLoad::Failed:
        m_hLibrary = nullptr;
        OutputDebugStringA("InitializeLoggerInterfaces : LoadLibraryEx failed.");
        return FALSE;
    }

    // Each entry point is required: if one is missing, the function returns FALSE and SetLogConfig
    // leaves logging off.
    m_pfnSubscribe = ModuleProc<PFN_LOG_SUBSCRIBE>(m_hLibrary, "Subscribe");
    if (m_pfnSubscribe == nullptr)
    {
        OutputDebugStringA("InitializeLoggerInterfaces : GetProcAddress failed Subscribe function");
        return FALSE;
    }
    m_pfnSetConfig = ModuleProc<PFN_LOG_SETCONFIG>(m_hLibrary, "SetConfig");
    if (m_pfnSetConfig == nullptr)
    {
        OutputDebugStringA("InitializeLoggerInterfaces : GetProcAddress failed SetConfigW function");
        return FALSE;
    }
    m_pfnWriteLog = ModuleProc<PFN_LOG_WRITELOG>(m_hLibrary, "WriteLog");
    if (m_pfnWriteLog == nullptr)
        return FALSE;
    // Looked up last, so a non-null m_pfnUnSubscribe implies that the other three were found; the
    // destructor tests only this one.
    m_pfnUnSubscribe = ModuleProc<PFN_LOG_UNSUBSCRIBE>(m_hLibrary, "UnSubscribe");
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
    // Checked before any formatting, so a record costs almost nothing while logging is off.
    if (m_bEnabled == 0 || m_pfnWriteLog == nullptr)
        return;
    char szMessage[kLogLongChars];
    FormatLogMessage(szMessage, kLogLongChars, pszFormat, args);
    char szFileName[kLogLongChars];
    // A name that does not fit is only reported; the record is still written.
    if (!SourceFileName(pszFile, szFileName, kLogLongChars))
        OutputDebugStringA("StringCchCopyA failed.");
    // The message is already formatted and goes in as an argument of a fixed "%s", so a percent
    // sign in it, as in "50% done", is not read as a format again.
    m_pfnWriteLog(MapLogLevel(nLevel), "%s", m_szModuleName, szFileName, pszFunction, nLine, szMessage);
}
