#include "env/LaunchHygiene.h"

#include "env/RegistryView.h"

#include <windows.h>

#include <mbstring.h>
#include <shlwapi.h>

#include <cstring>

namespace
{
constexpr const char* kImageOptionsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
constexpr const char* kLayersKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
constexpr const char* kInstallerName = "setp.exe";
// Room for any registry name: a value name may be 16383 characters, two bytes each in a multibyte code page.
constexpr DWORD kNameBytes = 32768;

bool SameName(const char* psz1, const char* psz2)
{
    return _mbsicmp(reinterpret_cast<const unsigned char*>(psz1), reinterpret_cast<const unsigned char*>(psz2)) == 0;
}

// The file part of a Layers value name (a full executable path, or a bare file name).
const char* FilePart(const char* pszName)
{
    const unsigned char* pszSlash = _mbsrchr(reinterpret_cast<const unsigned char*>(pszName), '\\');
    return pszSlash != nullptr ? reinterpret_cast<const char*>(pszSlash + 1) : pszName;
}

bool HasDebuggerValue(HKEY hKey)
{
    static char s_szName[kNameBytes];
    for (DWORD dwIndex = 0;; ++dwIndex)
    {
        memset(s_szName, 0, sizeof(s_szName));
        DWORD cchName = kNameBytes;
        LONG lResult = RegEnumValueA(hKey, dwIndex, s_szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lResult == ERROR_MORE_DATA)
            continue;
        if (lResult != ERROR_SUCCESS)
            return false;
        if (SameName(s_szName, "debugger"))
            return true;
    }
}

void RemoveLayersUnder(HKEY hRoot)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, kLayersKey, 0, KEY_ALL_ACCESS | kRegistryView, &hKey) != ERROR_SUCCESS)
        return;
    static char s_szName[kNameBytes];
    DWORD dwIndex = 0;
    for (;;)
    {
        memset(s_szName, 0, sizeof(s_szName));
        DWORD cchName = kNameBytes;
        LONG lResult = RegEnumValueA(hKey, dwIndex, s_szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lResult == ERROR_MORE_DATA)
        {
            ++dwIndex; // a name beyond any the registry allows: not ours, and not a reason to stop
            continue;
        }
        if (lResult != ERROR_SUCCESS)
            break;
        // A deleted value's index now holds the next value, so the index stays; a refused deletion moves on.
        if (SameName(FilePart(s_szName), kInstallerName) && RegDeleteValueA(hKey, s_szName) == ERROR_SUCCESS)
            continue;
        ++dwIndex;
    }
    RegCloseKey(hKey);
}
} // namespace

void RemoveInstallerDebugger()
{
    HKEY hOptions = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageOptionsKey, 0, KEY_ALL_ACCESS | kRegistryView, &hOptions) !=
        ERROR_SUCCESS)
        return;
    char szSubkey[MAX_PATH * 2];
    for (DWORD dwIndex = 0;; ++dwIndex)
    {
        memset(szSubkey, 0, sizeof(szSubkey));
        DWORD cchSubkey = sizeof(szSubkey);
        LONG lResult = RegEnumKeyExA(hOptions, dwIndex, szSubkey, &cchSubkey, nullptr, nullptr, nullptr, nullptr);
        if (lResult == ERROR_MORE_DATA)
            continue;
        if (lResult != ERROR_SUCCESS)
            break;
        if (!SameName(szSubkey, kInstallerName))
            continue;
        HKEY hEntry = nullptr;
        if (RegOpenKeyExA(hOptions, szSubkey, 0, KEY_ALL_ACCESS | kRegistryView, &hEntry) != ERROR_SUCCESS)
            continue;
        bool bDebugger = HasDebuggerValue(hEntry);
        RegCloseKey(hEntry);
        if (bDebugger)
            SHDeleteKeyA(hOptions, szSubkey); // the whole entry, with every value and subkey in it
        break; // only one entry can carry the name
    }
    RegCloseKey(hOptions);
}

void RemoveInstallerCompatLayers()
{
    RemoveLayersUnder(HKEY_CURRENT_USER);
    RemoveLayersUnder(HKEY_LOCAL_MACHINE);
}
