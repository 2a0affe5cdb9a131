// The structured log: a facade over the product's logging library logrelay.dll, loaded when the
// product's tracecfg.ini enables logging for this process.
#pragma once

#include "log/LogConfigCore.h"

#include <windows.h>

#include <cstdarg>

// The library's exports.
typedef int(__cdecl* PFN_LOG_SUBSCRIBE)(int nClient, char* pszBuffer);
typedef int(__cdecl* PFN_LOG_SETCONFIG)(LogConfig* pConfig);
typedef void(__cdecl* PFN_LOG_WRITELOG)(int nLevel, const char* pszFormat, const char* pszModule,
                                        const char* pszFile, const char* pszFunction, int nLine, ...);
typedef void(__cdecl* PFN_LOG_UNSUBSCRIBE)(int nClient);

class CZNInfraLogger
{
public:
    // The one instance, created on the first call.
    static CZNInfraLogger* GetInstance();

    // nLevel 1 marks failures, 2 progress. pszFile, pszFunction and nLine name the caller.
    void WriteToLog(int nLevel, const char* pszFile, const char* pszFunction, int nLine,
                    const char* pszFormat, ...) __attribute__((format(printf, 6, 7)));
    void WriteToLogV(int nLevel, const char* pszFile, const char* pszFunction, int nLine,
                     const char* pszFormat, va_list args);

    ~CZNInfraLogger();
    CZNInfraLogger(const CZNInfraLogger&) = delete;
    CZNInfraLogger& operator=(const CZNInfraLogger&) = delete;

private:
    CZNInfraLogger();
    BOOL GetLogFilePath();
    BOOL SetLogConfig();
    BOOL InitializeLoggerInterfaces();

    HMODULE m_hLibrary = nullptr;
    char m_szModuleName[kLogNameChars] = {};
    PFN_LOG_SUBSCRIBE m_pfnSubscribe = nullptr;
    PFN_LOG_UNSUBSCRIBE m_pfnUnSubscribe = nullptr;
    PFN_LOG_SETCONFIG m_pfnSetConfig = nullptr;
    PFN_LOG_WRITELOG m_pfnWriteLog = nullptr;
    BYTE m_bEnabled = 0;
    BYTE m_bSubscribed = 0;
    BYTE m_bHasLogFile = 0; // the log file path could be made (the product folder is known)
    LogTexts m_texts = {};
};

// The executable the process runs from, held open by start-up for the whole run: a library beside it is
// loaded only when signed by the same signer.
void SetBootstrapperImage(HANDLE hImage);
