/*
 * Turns the logging section's settings into a filled LogConfig, decides whether this process logs
 * at all, and prepares the log path and the texts of single records. ReadLogSection drives the
 * configuration half: it pulls values through the LogProfile it is given, parses the file size and
 * lets the process list flip the enable flag. The record only points at texts in the caller's
 * LogTexts, so that structure has to outlive it. The path, level and record helpers keep no state
 * and work solely on their arguments.
 */
#include "log/LogConfigCore.h"

#include "env/BoundedText.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kSeparators = ";,| ";

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const char* pszA, const char* pszB)
{
    // Stops at the first difference or at the end of the shorter text.
    for (; *pszA != 0 && *pszB != 0; ++pszA, ++pszB)
        if (LowerAscii(*pszA) != LowerAscii(*pszB))
            return false;
    // Equal only if both texts ended together: for "ab" and "abc" this compares the terminator
    // with 'c' and gives false.
    return *pszA == *pszB;
}
} // namespace

void ReadLogSection(LogProfile& profile, LogConfig* pConfig, uint8_t* pbEnabled, LogTexts* pTexts)
{
    *pbEnabled = profile.GetInt("logenable", -1) == 1 ? 1 : 0;

    char szFileSize[kLogNameChars];
    profile.GetString("logfilesize", "", szFileSize, kLogNameChars);
    pConfig->dwLogFileSize = ParseLogFileSize(szFileSize);

    profile.GetString("logdateformat", "2006-01-02T15:04:05.999", pTexts->szDateFormat, kLogNameChars);
    pConfig->pszDateFormat = pTexts->szDateFormat;
    profile.GetString("productname", "ZN", pTexts->szProductName, kLogNameChars);
    pConfig->pszProductName = pTexts->szProductName;

    // -1 in the file means that no level is given; a missing key gives 0, which counts as a given
    // level.
    int nTraceLevel = profile.GetInt("logtracelevel", 0);
    if (nTraceLevel != -1)
    {
        pConfig->nTraceLevel = nTraceLevel;
        pConfig->dwReserved = 0;
        pConfig->bTraceLevelGiven = 1;
        pConfig->bTraceLevelGiven2 = 1;
    }
    else
    {
        // nTraceLevel keeps whatever the caller had in it, and the two flags say that it carries
        // no meaning.
        pConfig->bTraceLevelGiven = 0;
        pConfig->bTraceLevelGiven2 = 0;
    }

    int nMaxBackup = profile.GetInt("maxbackupsize", 0);
    pConfig->dwMaxBackupSize = nMaxBackup == 0 ? 10 : uint32_t(nMaxBackup);

    profile.GetString("modulewiseloglevel", "", pTexts->szModuleLevels, kLogLongChars);
    pConfig->pszModuleLevels = pTexts->szModuleLevels;

    // The list names the exceptions to logenable. With logenable=0 and the process listed in
    // modulewiselogenable the flag goes from 0 to 1; with logenable=1 a match in
    // modulewiselogdisable takes it to 0.
    char szList[kLogLongChars];
    profile.GetString(*pbEnabled == 1 ? "modulewiselogdisable" : "modulewiselogenable", "", szList,
                      kLogLongChars);
    if (ProcessNameInList(szList, pTexts->szProcessName))
        *pbEnabled = *pbEnabled == 1 ? 0 : 1;
}

bool ProcessNameInList(char* pszList, const char* pszProcessName)
{
    char* p = pszList;
    while (*p != 0)
    {
        // Skipping a whole run of separators means that empty items, as in "a.exe;; b.exe", are
        // never compared.
        p += strspn(p, kSeparators);
        if (*p == 0)
            break;
        char* pszItem = p;
        p += strcspn(p, kSeparators);
        // Ends the item in place and steps past its separator. The last item already ends at the
        // list's terminator, where p must stay so that the loop stops.
        if (*p != 0)
            *p++ = 0;
        if (EqualIgnoringCase(pszItem, pszProcessName))
            return true;
    }
    return false;
}

uint32_t ParseLogFileSize(const char* pszText)
{
    unsigned long ulSize = 0;
    // Only the leading number counts: "20MB" gives 20, and "0" gives 0 rather than the default 10.
    if (pszText[0] == 0 || sscanf(pszText, "%lu", &ulSize) != 1)
        return 10;
    return uint32_t(ulSize);
}

bool ProcessNameFromPath(const char* pszPath, char* pszOut, size_t cchOut)
{
    const char* pszSlash = strrchr(pszPath, '\\');
    if (pszSlash == nullptr)
        return false;
    return StringCchCopyA(pszOut, cchOut, pszSlash + 1) == 0;
}

const char* MakeLogFilePath(const char* pszProcessName, const char* pszProductFolder, char* pszOut,
                            size_t cchOut)
{
    if (pszProcessName[0] == 0)
        return "GetLogFilePath : App Name not found";
    char szLogName[kLogNameChars];
    if (StringCchCopyA(szLogName, kLogNameChars, pszProcessName) != 0)
        return "GetLogFilePath : App Name not found";
    // "znunpack.exe" becomes "znunpack" and then "znunpack.log"; a name without a dot just gains
    // the extension.
    char* pszDot = strrchr(szLogName, '.');
    if (pszDot != nullptr)
        *pszDot = 0;
    if (StringCchCatA(szLogName, kLogNameChars, ".log") != 0)
        return "GetLogFilePath : App Name not found";

    // Only the product folder, which only administrators can change, may hold the log: a folder anybody
    // could have made in advance (a link in c:\Logs) would let the library write where they chose.
    if (pszProductFolder == nullptr)
        return "GetLogFilePath : no product folder, no log file is written";
    // The format puts no separator before LOGS, so the product folder must end with a backslash.
    return StringCchPrintfA(pszOut, cchOut, "%sLOGS\\%s", pszProductFolder, szLogName) == 0
               ? nullptr
               : "StringCchPrintf : StringCchCat failed";
}

int MapLogLevel(int nLevel)
{
    switch (nLevel)
    {
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        return 3;
    }
}

bool SourceFileName(const char* pszPath, char* pszOut, size_t cchOut)
{
    // The compiler may spell the source path with either separator.
    const char* pszSlash = strrchr(pszPath, '\\');
    const char* pszForward = strrchr(pszPath, '/');
    // The later separator wins, so "src\log/a.cpp" gives "a.cpp".
    if (pszForward != nullptr && (pszSlash == nullptr || pszForward > pszSlash))
        pszSlash = pszForward;
    return StringCchCopyA(pszOut, cchOut, pszSlash != nullptr ? pszSlash + 1 : " ") == 0;
}

void FormatLogMessage(char* pszOut, size_t cchOut, const char* pszFormat, va_list args)
{
    // A cut message is replaced as a whole, so a record never shows part of one. The call uses up
    // args, so the caller must not read them again.
    if (StringCchVPrintfA(pszOut, cchOut, pszFormat, args) != 0)
        StringCchCopyA(pszOut, cchOut, "INSUFFICIENT BUFFER.");
}
