/*
 * Decides whether the installer's error boxes read right to left, from a flag in setupcfg.dat.
 * IsRightToLeftLayout takes the product folder from the registry, or else the executable's own
 * folder, appends the file name and has ReadSetupCfgInfo read the record. Paths are handled wide
 * and passed between these functions as UTF-8. Any failure on the way means left to right, so an
 * error can still be shown when the configuration cannot be read.
 */
#include "env/LayoutDirection.h"

#include "env/BoundedText.h"
#include "env/OwnedHandle.h"
#include "env/RegistryView.h"
#include "env/Unattended.h"

#include <cwchar>

namespace
{
constexpr char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\coreapp.exe";

// Handed by address to each ReadSetupCfgFrom call, so its value carries over from one read to the
// next.
bool g_bSetupCfgChecksumVerified = false;

// The executable's folder, wide, ending with a backslash.
bool GetModuleFolderW(wchar_t* pszFolder)
{
    SetLastError(ERROR_SUCCESS);
    DWORD cch = GetModuleFileNameW(nullptr, pszFolder, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return false; // a cut path names some other folder
    wchar_t* pszLastSlash = wcsrchr(pszFolder, L'\\');
    if (pszLastSlash == nullptr)
        return false;
    // Cuts behind the last backslash: C:\App\run.exe becomes C:\App\, ready for a file name to be
    // appended.
    pszLastSlash[1] = L'\0';
    return true;
}

bool ToUtf8(const wchar_t* psz, char* pszOut, DWORD cbOut)
{
    // Measures first, terminator included, so a text that does not fit is refused whole. A
    // character may take several bytes, so MAX_PATH characters can need more than MAX_PATH bytes.
    int cbNeeded = WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    if (cbNeeded <= 0 || DWORD(cbNeeded) > cbOut)
        return false;
    return WideCharToMultiByte(CP_UTF8, 0, psz, -1, pszOut, cbNeeded, nullptr, nullptr) > 0;
}

class Win32SetupCfgFile : public SetupCfgSource
{
public:
    // Borrows the handle without closing it; the OwnedHandle in ReadSetupCfgInfo is declared
    // earlier and so outlives this object.
    explicit Win32SetupCfgFile(HANDLE hFile) : m_hFile(hFile) {}
    bool Read(void* pv, uint32_t cb, uint32_t* pcbRead) override
    {
        DWORD cbRead = 0;
        BOOL bOk = ReadFile(m_hFile, pv, cb, &cbRead, nullptr);
        *pcbRead = cbRead;
        return bOk != FALSE;
    }
    bool SeekFromStart(uint32_t dwOffset) override
    {
        // Without a high part the offset is a signed 32-bit value: anything above 0x7FFFFFFF turns
        // negative and the seek fails.
        return SetFilePointer(m_hFile, LONG(dwOffset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
    }

private:
    HANDLE m_hFile;
};
} // namespace

bool CFGetModulePath(char* pszOut, DWORD cbOut)
{
    if (pszOut == nullptr)
        return false;
    wchar_t szFolder[MAX_PATH] = {};
    return GetModuleFolderW(szFolder) && ToUtf8(szFolder, pszOut, cbOut);
}

bool CFGetProductPath(char* pszOut, DWORD cbOut)
{
    if (pszOut == nullptr)
        return false;
    wchar_t szModuleFolder[MAX_PATH] = {};
    if (!GetModuleFolderW(szModuleFolder))
        return false;

    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_QUERY_VALUE | kRegistryView, &hKey) !=
        ERROR_SUCCESS)
        return false;
    wchar_t szValue[MAX_PATH] = {};
    DWORD cbValue = sizeof(szValue);
    LONG lResult =
        RegQueryValueExW(hKey, L"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(szValue), &cbValue);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS)
        return false;
    // Registry strings may be stored without a terminator, so a value that fills the buffer is
    // closed here.
    szValue[MAX_PATH - 1] = L'\0';

    // The value and the executable's folder may spell the same folder differently; prefer our own spelling.
    const wchar_t* pszResult = szValue;
    wchar_t szLongFolder[MAX_PATH] = {};
    if (_wcsicmp(szValue, szModuleFolder) == 0)
        pszResult = szModuleFolder;
    else
    {
        DWORD cchLong = GetLongPathNameW(szModuleFolder, szLongFolder, MAX_PATH);
        if (cchLong == 0 || cchLong > MAX_PATH)
            return false;
        if (_wcsicmp(szValue, szLongFolder) == 0)
            pszResult = szLongFolder;
    }
    wchar_t szResult[MAX_PATH] = {};
    StringCchCopyW(szResult, MAX_PATH, pszResult);
    return ToUtf8(szResult, pszOut, cbOut);
}

bool ReadSetupCfgInfo(const char* pszPath, SetupConfigRecord* pRecord, DWORD* pdwError)
{
    if (pszPath == nullptr || pRecord == nullptr || pdwError == nullptr)
        return false;
    *pdwError = 0;
    // The path is UTF-8: opened through the wide API, so a folder outside the ANSI code page is found too.
    wchar_t szPath[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pszPath, -1, szPath, MAX_PATH) == 0)
    {
        *pdwError = GetLastError();
        return false;
    }
    // Others may read the file meanwhile, but not open it for writing or deletion until cfgFile
    // goes out of scope.
    OwnedHandle cfgFile(CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!cfgFile.IsValid())
    {
        *pdwError = GetLastError();
        return false;
    }
    Win32SetupCfgFile file(cfgFile.Get());
    // Cleared so that a failure that sets no Windows error is reported as 0, not as a leftover
    // code.
    SetLastError(ERROR_SUCCESS);
    SetupCfgResult result = ReadSetupCfgFrom(file, &g_bSetupCfgChecksumVerified, pRecord);
    if (result == SetupCfgResult::Failed)
        *pdwError = GetLastError();
    return result == SetupCfgResult::Read;
}

bool IsRightToLeftLayout()
{
    char szPath[MAX_PATH] = {};
    // The module folder is tried only when the product folder cannot be told, not when
    // setupcfg.dat is absent from it.
    if (!CFGetProductPath(szPath, MAX_PATH) && !CFGetModulePath(szPath, MAX_PATH))
        return false;
    if (StringCchCatA(szPath, MAX_PATH, "setupcfg.dat") != 0)
        return false;
    SetupConfigRecord record;
    DWORD dwError = 0;
    if (!ReadSetupCfgInfo(szPath, &record, &dwError))
        return false;
    return (record.dwLayoutFlags & kLayoutRightToLeft) != 0;
}

UINT InstallerErrorBoxType()
{
    // The configuration is read anew on each call, so nothing has to be set up before an error is
    // shown.
    return MB_ICONERROR | (IsRightToLeftLayout() ? MB_RTLREADING | MB_RIGHT : 0u);
}

void ShowInstallerError(const char* pszText)
{
    ShowRunBoxA(pszText, "Installer", InstallerErrorBoxType());
}
