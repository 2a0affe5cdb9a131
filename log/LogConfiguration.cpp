/*
 * Finds the logging support files on disk and reads the logging settings for this process from the
 * configuration file. GetGivenFilePath looks in the product folder first and then in the
 * executable's folder, converting each to the system code page before testing it.
 * ReadLogConfiguration uses it to find the file, then wraps the path in an IniLogProfile and
 * leaves the meaning of the values to ReadLogSection. The process name must already be in the
 * LogTexts by then, because the enable lists are matched against it.
 */
#include "log/LogConfiguration.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"
#include "env/LayoutDirection.h"

#include <io.h>

#include <cstring>

namespace
{
constexpr DWORD kModulePathChars = 1024;

// Serves ReadLogSection from one section of an INI file. It keeps the path pointer without copying
// the text, so the path must outlive the object.
class IniLogProfile final : public LogProfile
{
public:
    explicit IniLogProfile(const char* pszIniPath) : m_pszIniPath(pszIniPath) {}
    int GetInt(const char* pszKey, int nDefault) override
    {
        // The API returns an unsigned number; the cast turns 0xFFFFFFFF back into the -1 that
        // ReadLogSection tests for.
        return int(GetPrivateProfileIntA(kSection, pszKey, nDefault, m_pszIniPath));
    }
    void GetString(const char* pszKey, const char* pszDefault, char* pszOut, uint32_t cchOut) override
    {
        GetPrivateProfileStringA(kSection, pszKey, pszDefault, pszOut, cchOut, m_pszIniPath);
    }

private:
    static constexpr const char* kSection = "AV_LOG_CONFIG_SECTION";
    const char* m_pszIniPath;
};

bool Exists(const char* pszPath)
{
    // Mode 0 asks only whether the path exists, not whether it can be read.
    return _access(pszPath, 0) == 0;
}

// The folder helpers answer in UTF-8, while the existence test, the profile functions and the loader read
// the system code page: the folder is carried over into that code page, and one it cannot spell counts
// as unknown rather than being handed on misspelt.
bool Utf8ToSystemCodePage(char* psz, size_t cch)
{
    // The flag makes malformed UTF-8 fail instead of being replaced by other characters. Length -1
    // includes the terminator, so even an empty text converts to one character.
    wchar_t wsz[kLogLongChars];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, wsz, int(kLogLongChars)) <= 0)
        return false;
    char szAnsi[kLogLongChars];
    if (WideToAnsiExact(wsz, -1, szAnsi, int(kLogLongChars)) <= 0)
        return false;
    return StringCchCopyA(psz, cch, szAnsi) == 0;
}
} // namespace

BOOL GetProcessName(char* pszProcessName)
{
    char szModulePath[kModulePathChars];
    DWORD cch = GetModuleFileNameA(nullptr, szModulePath, kModulePathChars);
    // A full buffer together with this error means that the path was cut, so its end is not the
    // real file name.
    if (cch == 0 || (cch == kModulePathChars && GetLastError() == ERROR_INSUFFICIENT_BUFFER))
    {
        OutputDebugStringA("GetProcessName : GetModuleFileName Failed");
        // The leading backslash lets the search below succeed, and the process is then called
        // "Unknown.Process".
        StringCchCopyA(szModulePath, kModulePathChars, "\\Unknown.Process");
    }
    const char* pszSlash = strrchr(szModulePath, '\\');
    if (pszSlash == nullptr)
    {
        OutputDebugStringA("GetProcessName : rfind failed.");
        return FALSE;
    }
    if (StringCchCopyA(pszProcessName, kLogNameChars, pszSlash + 1) != 0)
    {
        OutputDebugStringA("GetProcessName : StringCchCopy failed");
        return FALSE;
    }
    return TRUE;
}

BOOL GetGivenFilePath(const char* pszFileName, char* pszFilePath, bool* pbBesideExecutable)
{
    char szPath[kLogLongChars];
    bool bFound = false;
    bool bBeside = false;
    // If the product folder is unknown or cannot be converted, the search simply moves on to the
    // executable's folder.
    if (CFGetProductPath(szPath, kLogLongChars) && Utf8ToSystemCodePage(szPath, kLogLongChars))
    {
        // The name is appended directly, so the folder must end with a backslash. A path that does
        // not fit ends the search without trying the second folder.
        if (StringCchCatA(szPath, kLogLongChars, pszFileName) != 0)
        {
            OutputDebugStringA("StringCchCat failed");
            return FALSE;
        }
        bFound = Exists(szPath);
        if (!bFound)
            OutputDebugStringA("File not exist on ZN path, Now Check with Get Module Path");
    }
    if (!bFound)
    {
        // Overwrites szPath, which may still hold the product folder's candidate.
        if (!CFGetModulePath(szPath, kLogLongChars) || !Utf8ToSystemCodePage(szPath, kLogLongChars))
        {
            OutputDebugStringA("CFGetModulePath failed");
            return FALSE;
        }
        if (StringCchCatA(szPath, kLogLongChars, pszFileName) != 0)
        {
            OutputDebugStringA("StringCchCat failed");
            return FALSE;
        }
        bBeside = true;
        if (!Exists(szPath))
        {
            OutputDebugStringA("File not exist anywhere :");
            OutputDebugStringA(pszFileName);
            return FALSE;
        }
    }
    if (StringCchCopyA(pszFilePath, kLogLongChars, szPath) != 0)
    {
        OutputDebugStringA("StringCchCopy failed");
        return FALSE;
    }
    // Both outputs are settled only on success; after FALSE the caller must not use them.
    if (pbBesideExecutable != nullptr)
        *pbBesideExecutable = bBeside;
    return TRUE;
}

void ReadLogConfigurationFrom(const char* pszIniPath, LogConfig* pConfig, BYTE* pbEnabled, LogTexts* pTexts)
{
    // The profile can be a local because the texts it delivers are stored in *pTexts.
    IniLogProfile profile(pszIniPath);
    ReadLogSection(profile, pConfig, pbEnabled, pTexts);
}

BOOL ReadLogConfiguration(LogConfig* pConfig, BYTE* pbEnabled, LogTexts* pTexts)
{
    *pbEnabled = 0;
    char szIniPath[kLogLongChars];
    if (!GetGivenFilePath("tracecfg.ini", szIniPath))
    {
        OutputDebugStringA("ReadLogConfiguration : GetGivenFilePath failed for INI file.");
        return FALSE;
    }
    ReadLogConfigurationFrom(szIniPath, pConfig, pbEnabled, pTexts);
    return TRUE;
}
