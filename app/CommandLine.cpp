/*
 * Cuts the program name off a wide command line and takes two option values out of an 8-bit tail.
 * The parser searches an upper-cased copy of the tail so that options match in any case, then cuts
 * the values out as fresh copies. It sets both outputs to null first and fills them only when both
 * copies were made, so a caller sees two strings or none.
 */
#include "app/CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr char kOptionZNPath[] = "/ZNPATH=";
constexpr char kOptionParam[] = "/PARAM=";

// The run-time library's upper-casing in the "C" locale: only a to z change.
void UpperCaseAscii(char* psz)
{
    for (; *psz != '\0'; ++psz)
        if (*psz >= 'a' && *psz <= 'z')
            *psz = char(*psz - 'a' + 'A');
}

char* CopyOf(const char* psz, size_t cch)
{
    char* pszCopy = static_cast<char*>(malloc(cch + 1));
    if (pszCopy != nullptr)
    {
        memcpy(pszCopy, psz, cch);
        pszCopy[cch] = '\0';
    }
    return pszCopy;
}
} // namespace

const wchar_t* SkipProgramName(const wchar_t* pszCommandLine)
{
    if (pszCommandLine == nullptr)
        return L"";
    const wchar_t* psz = pszCommandLine;
    bool bQuoted = false;
    // A quote flips bQuoted, so a blank ends the name only outside quotes: "C:\My App\s.exe" /x
    // leaves /x. An unclosed quote runs to the end and leaves an empty string.
    for (; *psz > L' ' || (*psz != L'\0' && bQuoted); ++psz)
        if (*psz == L'"')
            bQuoted = !bQuoted;
    while (*psz != L'\0' && *psz <= L' ')
        ++psz;
    return psz;
}

int ParseCommandLineTail(const char* pszTail, char** ppszZNPath, char** ppszParam)
{
    *ppszZNPath = nullptr;
    *ppszParam = nullptr;
    if (pszTail == nullptr || *pszTail == '\0')
        return 0;

    const size_t cchTail = strlen(pszTail);
    char* pszUpper = CopyOf(pszTail, cchTail);
    if (pszUpper == nullptr)
        return 0;
    UpperCaseAscii(pszUpper);

    // Both copies have the same length, so a position found in the upper-case copy holds in the other.
    const char* pszZNPathOption = strstr(pszUpper, kOptionZNPath);
    const char* pszParamOption = strstr(pszUpper, kOptionParam);
    char* pszZNPath = nullptr;
    char* pszParam = nullptr;
    if (pszZNPathOption != nullptr)
    {
        // sizeof counts the terminating zero, hence the minus one: /ZNPATH= at position 0 puts the
        // value at 8.
        size_t iValue = size_t(pszZNPathOption - pszUpper) + sizeof(kOptionZNPath) - 1;
        pszZNPath = CopyOf(pszTail + iValue, cchTail - iValue);
    }
    else
        pszZNPath = CopyOf("", 0);
    if (pszParamOption != nullptr)
    {
        size_t iValue = size_t(pszParamOption - pszUpper) + sizeof(kOptionParam) - 1;
        pszParam = CopyOf(pszUpper + iValue, cchTail - iValue);
    }
    else
        pszParam = CopyOf("", 0);
    free(pszUpper);

    if (pszZNPath == nullptr || pszParam == nullptr)
    {
        free(pszZNPath);
        free(pszParam);
        return 0;
    }
    *ppszZNPath = pszZNPath;
    *ppszParam = pszParam;
    return 1;
}
