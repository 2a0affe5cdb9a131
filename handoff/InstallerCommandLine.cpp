/*
 * Composes the command line in two stages: the arguments are first chosen and listed as text
 * pieces, then the list is measured and joined in one exact allocation. Quoting is settled while
 * the list is built, so both passes walk the same pieces.
 */
#include "handoff/InstallerCommandLine.h"

#include <cstdlib>
#include <cwchar>

namespace
{
const wchar_t* OrEmpty(const wchar_t* psz)
{
    return psz != nullptr ? psz : L"";
}

// A path holding a blank or a tab would reach the installer as several arguments, so it goes in quotes. A
// quote cannot be carried inside a path token at all (no Windows name holds one).
bool NeedsQuotes(const wchar_t* psz)
{
    return wcspbrk(psz, L" \t") != nullptr;
}
} // namespace

wchar_t* BuildInstallerCommandLine(const wchar_t* pszWorkFolder, const wchar_t* pszShortOwnPath,
                                   const wchar_t* pszLongOwnPath, int nSilentMode, const wchar_t* pszZNPath,
                                   const wchar_t* pszParam)
{
    pszParam = OrEmpty(pszParam);
    pszZNPath = OrEmpty(pszZNPath);
    const wchar_t* pszOwnPath =
        (pszShortOwnPath != nullptr && *pszShortOwnPath != L'\0') ? pszShortOwnPath : OrEmpty(pszLongOwnPath);
    pszWorkFolder = OrEmpty(pszWorkFolder);
    // Only the two paths are held to this rule; pszParam and pszZNPath go on exactly as given, so
    // a pszParam of several arguments stays several.
    if (wcschr(pszWorkFolder, L'"') != nullptr || wcschr(pszOwnPath, L'"') != nullptr)
        return nullptr;
    const bool bQuoteProgram = NeedsQuotes(pszWorkFolder);
    const bool bQuoteOwnPath = NeedsQuotes(pszOwnPath);
    const wchar_t* apszPieces[9] = {
        bQuoteProgram ? L"\"" : L"", pszWorkFolder, bQuoteProgram ? L"setp.exe\" " : L"setp.exe ",
        bQuoteOwnPath ? L"\"" : L"", pszOwnPath,    bQuoteOwnPath ? L"\"" : L""};
    size_t nPieces = 6;
    if (*pszParam != L'\0')
    {
        apszPieces[nPieces++] = L" ";
        apszPieces[nPieces++] = pszParam;
    }
    else
    {
        apszPieces[nPieces++] = nSilentMode == 1 ? L" /SILENT" : L" /STANDARD";
        if (*pszZNPath != L'\0')
        {
            apszPieces[nPieces++] = L" ";
            apszPieces[nPieces++] = pszZNPath;
        }
    }

    size_t cch = 0;
    for (size_t i = 0; i < nPieces; ++i)
        cch += wcslen(apszPieces[i]);
    wchar_t* pszCommandLine = static_cast<wchar_t*>(malloc((cch + 1) * sizeof(wchar_t)));
    if (pszCommandLine == nullptr)
        return nullptr;
    wchar_t* pszEnd = pszCommandLine;
    for (size_t i = 0; i < nPieces; ++i)
    {
        size_t cchPiece = wcslen(apszPieces[i]);
        wmemcpy(pszEnd, apszPieces[i], cchPiece);
        pszEnd += cchPiece;
    }
    *pszEnd = L'\0';
    return pszCommandLine;
}
