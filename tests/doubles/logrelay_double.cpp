// Stands in for the product's logging library logrelay.dll: appends every call and its arguments to the
// file named by ZN_LOGRELAY_RECORD, one line per call, fields separated by tabs:
//   Subscribe <client> <1 when the buffer came zeroed>
//   SetConfig <the record's fields in order: product, log path, level given, level, level given again,
//             backup size, file size, reserved, date format, module levels>
//   WriteLog <level> <format> <module> <file> <function> <line> <message formatted from format>
//   UnSubscribe <client>
// ZN_LOGRELAY_SUBSCRIBE and ZN_LOGRELAY_SETCONFIG override the results (defaults 0 and 1). Built a second
// time without UnSubscribe, as a library the facade must refuse, and a third time importing a system library
// (winmm.dll) that its Subscribe calls, so a look-alike of that library beside it shows where its imports
// were looked for.
#include "log/LogConfig.h"

#include <windows.h>
#ifdef ZN_LOGRELAY_IMPORTS_SYSTEM
#include <mmsystem.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
void Append(const std::string& line)
{
    char szPath[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA("ZN_LOGRELAY_RECORD", szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return;
    FILE* f = fopen(szPath, "ab");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

int ResultFromEnvironment(const char* pszName, int nDefault)
{
    char szValue[32];
    DWORD cch = GetEnvironmentVariableA(pszName, szValue, sizeof(szValue));
    return (cch > 0 && cch < sizeof(szValue)) ? atoi(szValue) : nDefault;
}

std::string Text(const char* psz)
{
    return psz != nullptr ? psz : "(null)";
}
} // namespace

extern "C" __declspec(dllexport) int __cdecl Subscribe(int nClient, char* pszBuffer)
{
    bool bZeroed = true;
    for (int i = 0; i < 260; ++i)
        bZeroed = bZeroed && pszBuffer[i] == 0;
#ifdef ZN_LOGRELAY_IMPORTS_SYSTEM
    timeGetTime();
#endif
    Append("Subscribe\t" + std::to_string(nClient) + "\t" + (bZeroed ? "1" : "0"));
    return ResultFromEnvironment("ZN_LOGRELAY_SUBSCRIBE", 0);
}

extern "C" __declspec(dllexport) int __cdecl SetConfig(LogConfig* pConfig)
{
    Append("SetConfig\t" + Text(pConfig->pszProductName) + "\t" + Text(pConfig->pszLogFilePath) + "\t" +
           std::to_string(pConfig->bTraceLevelGiven) + "\t" + std::to_string(pConfig->nTraceLevel) + "\t" +
           std::to_string(pConfig->bTraceLevelGiven2) + "\t" + std::to_string(pConfig->dwMaxBackupSize) +
           "\t" + std::to_string(pConfig->dwLogFileSize) + "\t" + std::to_string(pConfig->dwReserved) + "\t" +
           Text(pConfig->pszDateFormat) + "\t" + Text(pConfig->pszModuleLevels));
    return ResultFromEnvironment("ZN_LOGRELAY_SETCONFIG", 1);
}

extern "C" __declspec(dllexport) void __cdecl WriteLog(int nLevel, const char* pszFormat,
                                                       const char* pszModule, const char* pszFile,
                                                       const char* pszFunction, int nLine, ...)
{
    char szMessage[4096];
    va_list args;
    va_start(args, nLine);
    vsnprintf(szMessage, sizeof(szMessage), pszFormat, args);
    va_end(args);
    Append("WriteLog\t" + std::to_string(nLevel) + "\t" + Text(pszFormat) + "\t" + Text(pszModule) + "\t" +
           Text(pszFile) + "\t" + Text(pszFunction) + "\t" + std::to_string(nLine) + "\t" + szMessage);
}

#ifndef ZN_LOGRELAY_NO_UNSUBSCRIBE
extern "C" __declspec(dllexport) void __cdecl UnSubscribe(int nClient)
{
    Append("UnSubscribe\t" + std::to_string(nClient));
}
#endif
