#include "handoff/InstallerLaunch.h"

#include "env/BoundedText.h"
#include "env/LayoutDirection.h"
#include "env/OwnedHandle.h"
#include "handoff/InstallerCommandLine.h"

#include <cstdlib>
#include <cwchar>

namespace
{
// Longest path the wide path services hand out.
constexpr DWORD kMaxWidePath = 32768;
// The executable's folder in UTF-8: up to MAX_PATH characters of up to four bytes each.
constexpr DWORD kModuleFolderBytes = MAX_PATH * 4;

// A heap buffer freed when the scope ends.
template <typename T> class HeapBuffer
{
public:
    explicit HeapBuffer(T* p = nullptr) : m_p(p) {}
    ~HeapBuffer() { free(m_p); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    void Reset(T* p)
    {
        free(m_p);
        m_p = p;
    }
    T* Get() const { return m_p; }

private:
    T* m_p;
};

wchar_t* AllocWide(size_t cch)
{
    return static_cast<wchar_t*>(calloc(cch, sizeof(wchar_t)));
}

// The text converted from the given code page into a heap string; null for a null text, no memory or a
// text the code page does not hold.
wchar_t* ToWide(const char* psz, UINT uCodePage)
{
    if (psz == nullptr)
        return nullptr;
    int cch = MultiByteToWideChar(uCodePage, 0, psz, -1, nullptr, 0);
    if (cch <= 0)
        return nullptr;
    wchar_t* pszWide = AllocWide(size_t(cch));
    if (pszWide != nullptr && MultiByteToWideChar(uCodePage, 0, psz, -1, pszWide, cch) != cch)
    {
        free(pszWide);
        return nullptr;
    }
    return pszWide;
}

// Debug output reads the ANSI code page; a character it lacks shows as '?'.
void DebugWide(const wchar_t* psz)
{
    int cb = WideCharToMultiByte(CP_ACP, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    char* pszText = cb > 0 ? static_cast<char*>(malloc(size_t(cb))) : nullptr;
    if (pszText != nullptr && WideCharToMultiByte(CP_ACP, 0, psz, -1, pszText, cb, nullptr, nullptr) == cb)
        OutputDebugStringA(pszText);
    free(pszText);
}

void DebugStartFailure(DWORD dwError)
{
    OutputDebugStringA("CallTheInstaller::Failed CreateProcess()");
    char szText[64] = {};
    StringCchPrintfA(szText, sizeof(szText), "Error : %lu", static_cast<unsigned long>(dwError));
    OutputDebugStringA(szText);
}
} // namespace

BOOL CallTheInstaller(const char* pszExtractFolder, int nSilentMode, const char* pszZNPath,
                      const char* pszParam, DWORD* pdwExitCode, HWND hDialog)
{
    if (pszExtractFolder == nullptr || pdwExitCode == nullptr)
        return FALSE;

    // The own path wide and whole, so a folder outside the ANSI code page still names the right file.
    HeapBuffer<wchar_t> ownPath(AllocWide(kMaxWidePath));
    HeapBuffer<wchar_t> shortPath(AllocWide(kMaxWidePath));
    if (ownPath.Get() == nullptr || shortPath.Get() == nullptr)
        return FALSE;
    DWORD cchOwn = GetModuleFileNameW(nullptr, ownPath.Get(), kMaxWidePath);
    if (cchOwn == 0 || cchOwn >= kMaxWidePath)
    {
        OutputDebugStringA("CallTheInstaller::Failed GetModuleFileName()");
        return FALSE;
    }
    // The short form keeps the path free of blanks where the volume has short names; without it, the long
    // form.
    DWORD cchShort = GetShortPathNameW(ownPath.Get(), shortPath.Get(), kMaxWidePath);
    if (cchShort == 0 || cchShort >= kMaxWidePath)
        shortPath.Get()[0] = L'\0';

    HeapBuffer<wchar_t> workFolder(ToWide(pszExtractFolder, CP_ACP));
    HeapBuffer<wchar_t> znPath(ToWide(pszZNPath != nullptr ? pszZNPath : "", CP_UTF8));
    HeapBuffer<wchar_t> param(ToWide(pszParam != nullptr ? pszParam : "", CP_UTF8));
    if (workFolder.Get() == nullptr || znPath.Get() == nullptr || param.Get() == nullptr)
        return FALSE;
    HeapBuffer<wchar_t> commandLine(BuildInstallerCommandLine(
        workFolder.Get(), shortPath.Get(), ownPath.Get(), nSilentMode, znPath.Get(), param.Get()));
    size_t cchProgram = wcslen(workFolder.Get()) + wcslen(L"setp.exe");
    HeapBuffer<wchar_t> program(AllocWide(cchProgram + 1));
    if (commandLine.Get() == nullptr || program.Get() == nullptr)
        return FALSE;
    StringCchCopyW(program.Get(), cchProgram + 1, workFolder.Get());
    StringCchCatW(program.Get(), cchProgram + 1, L"setp.exe");

    // The installer runs in the folder the bootstrapper was started from, not in the working folder.
    char szModuleFolder[kModuleFolderBytes] = {};
    HeapBuffer<wchar_t> workDirectory;
    if (CFGetModulePath(szModuleFolder, kModuleFolderBytes))
        workDirectory.Reset(ToWide(szModuleFolder, CP_UTF8));
    if (workDirectory.Get() == nullptr)
    {
        OutputDebugStringA("CallTheInstaller::Failed GetModuleFileName()-2");
        return FALSE;
    }

    // The wait below blocks the only thread: the dialog could not repaint, so it is out of sight first.
    if (hDialog != nullptr)
        ShowWindow(hDialog, SW_HIDE);
    DebugWide(commandLine.Get());
    DebugWide(workDirectory.Get());

    // A command line the process start cannot take is a failed start, never a cut one.
    if (wcslen(commandLine.Get()) >= kMaxInstallerCommandLine)
    {
        DebugStartFailure(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.Get(), commandLine.Get(), nullptr, nullptr, FALSE, 0, nullptr,
                        workDirectory.Get(), &si, &pi))
    {
        DebugStartFailure(GetLastError());
        return FALSE;
    }
    OwnedHandle thread(pi.hThread);
    OwnedHandle process(pi.hProcess);
    if (hDialog != nullptr)
        ShowWindow(hDialog, SW_HIDE);

    DWORD dwExitCode = 0;
    BOOL bRead = WaitForSingleObject(process.Get(), INFINITE) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.Get(), &dwExitCode);
    thread.Reset();
    process.Reset();
    if (!bRead)
        return FALSE;
    *pdwExitCode = dwExitCode; // the full 32 bits, passed on unchanged
    return TRUE;
}
