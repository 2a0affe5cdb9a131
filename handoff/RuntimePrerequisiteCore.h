// The VC runtime prerequisite: which registry keys say the runtime is there, and which packages run
// when it is missing or older than build 31931. Portable, so the rules are tested on the host; the
// Windows layer supplies the registry, the process start and the log.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr uint32_t kRuntimeLeastBuild = 31931;

enum class BuildRead
{
    KeyMissing,
    ValueUnreadable, // no "Bld", or not a REG_DWORD
    Read,
};

class RuntimeHost
{
public:
    virtual bool Is64BitOS() = 0;
    // Opens pszKey under HKEY_LOCAL_MACHINE and reads its "Bld" value as a REG_DWORD.
    virtual BuildRead ReadBuild(const char* pszKey, uint32_t* pdwBuild) = 0;
    // Starts the package hidden and waits for it to end; false with *pdwError set when it cannot.
    virtual bool RunPackage(const char* pszProgram, const char* pszCommandLine, uint32_t* pdwError) = 0;
    virtual void Debug(const char* pszText) = 0;
    // A structured log record of the function pszFunction at line nLine of pszFile.
    virtual void LogV(int nLevel, const char* pszFile, const char* pszFunction, int nLine,
                      const char* pszFormat, va_list args) = 0;

protected:
    ~RuntimeHost() = default;
};

// The key of the 64-bit (bX64) or 32-bit runtime. On 64-bit Windows both are registered in the 32-bit
// view (WOW6432Node); 32-bit Windows has no such view and keeps the 32-bit runtime's key at its native place.
const char* RuntimeKeyPath(bool bIs64BitOS, bool bX64);

// 1 when nothing has to be installed. Otherwise 0, and *pdwOnly32BitMissing is 1 when on 64-bit Windows
// only the 32-bit runtime is missing or old. Log records name pszFile, the caller's source file.
int CheckIfInstalled(RuntimeHost& host, const char* pszFile, uint32_t* pdwOnly32BitMissing);

// Runs the packages the registry asks for from pszExtractFolder (ending with a backslash). 1 when nothing
// had to run or every package that had to was started and waited for. Log records name pszFile, the
// caller's source file (the dialog's), and the line of the statement each stands for.
int InstallRedisPakg(RuntimeHost& host, const char* pszExtractFolder, const char* pszFile);
