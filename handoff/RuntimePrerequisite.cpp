// The runtime prerequisite over the registry, process start and the structured log.
#include "handoff/RuntimePrerequisite.h"

#include "env/OwnedHandle.h"
#include "env/WindowsVersion.h"
#include "handoff/RuntimePrerequisiteCore.h"
#include "log/ZNInfraLogger.h"

#include <cstdlib>
#include <cstring>

namespace
{
class WinRuntimeHost final : public RuntimeHost
{
public:
    WinRuntimeHost() = default;
    explicit WinRuntimeHost(bool bIs64BitOS) : m_bFixedKind(true), m_bIs64BitOS(bIs64BitOS) {}

    // The leading :: reaches the free function; without it this method would call itself.
    bool Is64BitOS() override { return m_bFixedKind ? m_bIs64BitOS : ::Is64BitOS(); }

    BuildRead ReadBuild(const char* pszKey, uint32_t* pdwBuild) override
    {
        HKEY hKey = nullptr;
        // Every failed open is told as KeyMissing, whatever the error code.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
            return BuildRead::KeyMissing;
        DWORD dwType = 0;
        DWORD dwBuild = 0;
        DWORD cb = sizeof(dwBuild);
        LONG lResult =
            RegQueryValueExA(hKey, "Bld", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwBuild), &cb);
        RegCloseKey(hKey);
        // Only a REG_DWORD of exactly four bytes counts. A longer value already fails the query,
        // since cb offers four bytes, and *pdwBuild stays untouched on each failure.
        if (lResult != ERROR_SUCCESS || dwType != REG_DWORD || cb != sizeof(dwBuild))
            return BuildRead::ValueUnreadable;
        *pdwBuild = dwBuild;
        return BuildRead::Read;
    }

    bool RunPackage(const char* pszProgram, const char* pszCommandLine, uint32_t* pdwError) override
    {
        // PsExecCommand leaves the cause of a failure as the thread's last error, so it must be
        // read before any other system call.
        if (PsExecCommand(pszProgram, pszCommandLine))
            return true;
        *pdwError = GetLastError();
        return false;
    }

    void Debug(const char* pszText) override { OutputDebugStringA(pszText); }

    void LogV(int nLevel, const char* pszFile, const char* pszFunction, int nLine, const char* pszFormat,
              va_list args) override
    {
        CZNInfraLogger::GetInstance()->WriteToLogV(nLevel, pszFile, pszFunction, nLine, pszFormat, args);
    }

private:
    // While this is false, m_bIs64BitOS has no meaning and the system is asked instead.
    bool m_bFixedKind = false;
    bool m_bIs64BitOS = false;
};
} // namespace

// Runs the program with its window hidden and blocks until it ends, without a time limit. TRUE
// says that it started and ended, not that it succeeded. On FALSE the last error holds the cause,
// which RunPackage relies on.
BOOL PsExecCommand(const char* pszProgram, const char* pszCommandLine)
{
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    size_t cb = strlen(pszCommandLine) + 1;
    char* pszCopy = static_cast<char*>(malloc(cb));
    if (pszCopy == nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    memcpy(pszCopy, pszCommandLine, cb);

    SECURITY_ATTRIBUTES processAttributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SECURITY_ATTRIBUTES threadAttributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // Without this flag the system ignores wShowWindow and the window would show.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    BOOL bStarted = CreateProcessA(pszProgram, pszCopy, &processAttributes, &threadAttributes, FALSE, 0,
                                   nullptr, nullptr, &startup, &process);
    // Saved before free, which may change the last error.
    DWORD dwError = GetLastError();
    free(pszCopy);
    if (!bStarted)
    {
        SetLastError(dwError);
        return FALSE;
    }
    OwnedHandle thread(process.hThread);
    OwnedHandle processHandle(process.hProcess);
    if (WaitForSingleObject(processHandle.Get(), INFINITE) != WAIT_OBJECT_0)
    {
        dwError = GetLastError();
        // Both handles are closed before SetLastError; left to the destructors, the closing would
        // come after it and could overwrite the code.
        thread.Reset();
        processHandle.Reset();
        SetLastError(dwError);
        return FALSE;
    }
    DWORD dwExitCode = 0;
    GetExitCodeProcess(processHandle.Get(), &dwExitCode); // a package's own result is not looked at
    return TRUE;
}

BOOL CheckIfInstalled(DWORD* pdwFlag)
{
    WinRuntimeHost host;
    // The host overload takes a uint32_t pointer, and DWORD is a distinct type (unsigned long), so
    // the flag passes through a local. It is copied out whatever the result, so pdwFlag must not
    // be null.
    uint32_t dwFlag = 0;
    int nInstalled = CheckIfInstalled(host, __FILE__, &dwFlag);
    *pdwFlag = dwFlag;
    return nInstalled;
}

BOOL CheckIfInstalledAs(bool bIs64BitOS, DWORD* pdwFlag)
{
    // The given kind replaces the question to the system, so either kind can be checked on any
    // machine; the registry is still the real one.
    WinRuntimeHost host(bIs64BitOS);
    uint32_t dwFlag = 0;
    int nInstalled = CheckIfInstalled(host, __FILE__, &dwFlag);
    *pdwFlag = dwFlag;
    return nInstalled;
}

BOOL InstallRedisPakg(const char* pszExtractFolder, const char* pszSourceFile)
{
    // The host lives on this stack frame, so the overload may use it only until it returns.
    WinRuntimeHost host;
    return InstallRedisPakg(host, pszExtractFolder, pszSourceFile);
}
