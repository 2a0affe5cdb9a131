#include "handoff/RuntimePrerequisiteCore.h"

#include "env/BoundedPath.h"
#include "env/BoundedText.h"

#include <cstring>

namespace
{
constexpr size_t kTextChars = 260;

constexpr const char* kInstallFunction = "CZNUnPackDlg::InstallRedisPakg";
constexpr const char* kCheckFunction = "CZNUnPackDlg::CheckIfInstalled";

constexpr const char* kOwnPackage = "\\vc_redist.exe";
constexpr const char* kX86Package = "\\vc_redist_x32.exe";
constexpr const char* kSwitches = " /quiet /norestart";
// ERROR_INVALID_NAME as a result code.
constexpr HRESULT kInvalidNameResult = HRESULT(0x8007007B);
// What the bounded text routines report for a text that does not fit; the records quote its low word.
constexpr HRESULT kDoesNotFitResult = STRSAFE_E_INSUFFICIENT_BUFFER;

// Records name the caller's source file (the dialog's) and the line of the statement they stand for.
void Log(RuntimeHost& host, const char* pszFile, int nLevel, const char* pszFunction, int nLine,
         const char* pszFormat, ...) __attribute__((format(printf, 6, 7)));
void Log(RuntimeHost& host, const char* pszFile, int nLevel, const char* pszFunction, int nLine,
         const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    host.LogV(nLevel, pszFile, pszFunction, nLine, pszFormat, args);
    va_end(args);
}

void DebugF(RuntimeHost& host, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
void DebugF(RuntimeHost& host, const char* pszFormat, ...)
{
    char szText[kTextChars];
    va_list args;
    va_start(args, pszFormat);
    StringCchVPrintfA(szText, kTextChars, pszFormat, args);
    va_end(args);
    host.Debug(szText);
}

bool BuildIsGood(RuntimeHost& host, const char* pszKey, BuildRead* pRead)
{
    uint32_t dwBuild = 0;
    *pRead = host.ReadBuild(pszKey, &dwBuild);
    return *pRead == BuildRead::Read && dwBuild >= kRuntimeLeastBuild;
}

// The program path and the command line "<folder>\<package> /quiet /norestart", both bounded to 260
// characters; the failure records name the step that did not fit, at the caller's line nLine. A folder
// holding a blank or a tab (one that has no short form) has its program token quoted, so that its name never
// becomes arguments; a quote cannot be carried in a path token at all (no Windows name holds one), so such a
// folder is refused.
bool BuildCommand(RuntimeHost& host, const char* pszFile, int nLine, const char* pszFolder,
                  const char* pszPackage, BoundedPath* pProgram, BoundedPath* pCommand, bool bFirst)
{
    const bool bQuote = strpbrk(pszFolder, " \t") != nullptr;
    HRESULT hr = kInvalidNameResult;
    if (strchr(pszFolder, '"') == nullptr)
        hr = pCommand->Set(bQuote ? "\"" : "") && pCommand->Append(pszFolder) ? 0 : kDoesNotFitResult;
    if (hr != 0)
    {
        Log(host, pszFile, 1, kInstallFunction, nLine, "StringCchPrintf failed with Error code:(%X)",
            unsigned(hr & 0xFFFF));
        return false;
    }
    if (bFirst)
        host.Debug("Setup Downloader: InstallRedisPakg() szCmdParam1");
    bool bFits = pCommand->Append(pszPackage);
    if (bFits)
    {
        pProgram->Set(pCommand->Get() + (bQuote ? 1 : 0)); // a part of the command: it fits
        bFits = (!bQuote || pCommand->Append("\"")) && pCommand->Append(kSwitches);
    }
    if (!bFits)
    {
        Log(host, pszFile, 1, kInstallFunction, nLine, "StringCchCat failed with (HRESULT: %X)",
            unsigned(kDoesNotFitResult & 0xFFFF));
        return false;
    }
    return true;
}

// nFailureLine is the line the debug text quotes, nLine the caller's own line for the record.
bool Run(RuntimeHost& host, const char* pszFile, int nLine, const char* pszProgram, const char* pszCommand,
         int nFailureLine)
{
    uint32_t dwError = 0;
    if (host.RunPackage(pszProgram, pszCommand, &dwError))
        return true;
    DebugF(host, "Setup Downloader: InstallRedisPakg() Ln:%d FAILED PsExecCommand: Error : %lu", nFailureLine,
           static_cast<unsigned long>(dwError));
    Log(host, pszFile, 1, kInstallFunction, nLine, "PsExecCommand failed %u", unsigned(dwError));
    return false;
}
} // namespace

const char* RuntimeKeyPath(bool bIs64BitOS, bool bX64)
{
    if (bIs64BitOS)
        return bX64 ? "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64"
                    : "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";
    return bX64 ? "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64"
                : "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";
}

int CheckIfInstalled(RuntimeHost& host, const char* pszFile, uint32_t* pdwOnly32BitMissing)
{
    Log(host, pszFile, 2, kCheckFunction, __LINE__, "Entry");
    *pdwOnly32BitMissing = 0;
    bool bIs64BitOS = host.Is64BitOS();
    BuildRead read;
    if (!BuildIsGood(host, RuntimeKeyPath(bIs64BitOS, bIs64BitOS), &read))
    {
        if (read == BuildRead::KeyMissing)
            Log(host, pszFile, 2, kCheckFunction, __LINE__, "No Redist package found");
        else
            Log(host, pszFile, 2, kCheckFunction, __LINE__, "Version lesser than 31931");
        return 0;
    }
    if (bIs64BitOS && !BuildIsGood(host, RuntimeKeyPath(true, false), &read))
    {
        *pdwOnly32BitMissing = 1;
        return 0;
    }
    return 1;
}

int InstallRedisPakg(RuntimeHost& host, const char* pszExtractFolder, const char* pszFile)
{
    Log(host, pszFile, 2, kInstallFunction, __LINE__, "Entry");
    host.Debug("Setup Downloader: InstallRedisPakg() Start");

    uint32_t dwOnly32BitMissing = 0;
    if (CheckIfInstalled(host, pszFile, &dwOnly32BitMissing))
    {
        Log(host, pszFile, 2, kInstallFunction, __LINE__, "EXIT");
        return 1;
    }

    BoundedPath program;
    BoundedPath command;
    if (dwOnly32BitMissing == 0)
    {
        // The system's own flavour is missing or old: its package first, then on 64-bit Windows the
        // 32-bit one as well.
        if (!BuildCommand(host, pszFile, __LINE__, pszExtractFolder, kOwnPackage, &program, &command, true))
            return 0;
        DebugF(host,
               "Setup Downloader: InstallRedisPakg() calling PsExecCommand (Ln: 1824):  szFinalCmdParam1: %s",
               command.Get());
        if (!Run(host, pszFile, __LINE__, program.Get(), command.Get(), 1829))
            return 0;
        if (!host.Is64BitOS())
        {
            Log(host, pszFile, 2, kInstallFunction, __LINE__, "EXIT");
            return 1;
        }
        if (!BuildCommand(host, pszFile, __LINE__, pszExtractFolder, kX86Package, &program, &command, false))
            return 0;
        DebugF(host,
               "Setup Downloader: InstallRedisPakg() calling PsExecCommand (Ln: 1850):  szFinalCmdParam2: %s",
               command.Get());
        if (!Run(host, pszFile, __LINE__, program.Get(), command.Get(), 1829))
            return 0;
    }
    else
    {
        if (!BuildCommand(host, pszFile, __LINE__, pszExtractFolder, kX86Package, &program, &command, false))
            return 0;
        DebugF(host,
               "Setup Downloader: InstallRedisPakg() calling PsExecCommand (Ln: 1878):  szFinalCmdParam2: %s",
               command.Get());
        if (!Run(host, pszFile, __LINE__, program.Get(), command.Get(), 1883))
            return 0;
    }
    Log(host, pszFile, 2, kInstallFunction, __LINE__, "EXIT");
    return 1;
}
