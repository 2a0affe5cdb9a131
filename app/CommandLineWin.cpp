// The application's side of the command line: its two hand-off values and the parameter file.
#include "app/CommandLine.h"
#include "app/ZNUnPackApp.h"
#include "env/BoundedPath.h"
#include "env/BoundedText.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Wide text in the given code page, in a fresh heap string the caller frees; null when no memory could be
// had. A character the ANSI code page lacks becomes its default character, never a look-alike that could
// read as a blank, a quote or a separator.
char* FromWide(const wchar_t* psz, UINT uCodePage)
{
    DWORD dwFlags = uCodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int cb = WideCharToMultiByte(uCodePage, dwFlags, psz, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return nullptr;
    char* pszText = static_cast<char*>(malloc(size_t(cb)));
    if (pszText != nullptr &&
        WideCharToMultiByte(uCodePage, dwFlags, psz, -1, pszText, cb, nullptr, nullptr) != cb)
    {
        free(pszText);
        return nullptr;
    }
    return pszText;
}
} // namespace

int CZNUnPackApp::ParseCommandLine()
{
    m_szZNPath = "";
    m_szParam = "";
    m_szTail = "";
    // The tail as the system holds it, wide: the 8-bit one the framework has would have lost every character
    // outside the ANSI code page.
    const wchar_t* pszTail = SkipProgramName(GetCommandLineW());
    if (*pszTail == L'\0')
        return 0;
    // Kept for the rest of the run, which ends with ExitProcess.
    if (char* pszAnsiTail = FromWide(pszTail, CP_ACP))
        m_szTail = pszAnsiTail;
    char* pszUtf8Tail = FromWide(pszTail, CP_UTF8);
    char* pszZNPath = nullptr;
    char* pszParam = nullptr;
    int nParsed = ParseCommandLineTail(pszUtf8Tail, &pszZNPath, &pszParam);
    free(pszUtf8Tail);
    if (!nParsed)
        return 0;
    m_szZNPath = pszZNPath;
    m_szParam = pszParam;
    return 1;
}

void WriteParameterFile(const char* pszTail, const char* pszWorkFolder)
{
    if (pszTail == nullptr || *pszTail == '\0' || pszWorkFolder == nullptr)
        return;
    BoundedPath path;
    if (!path.Set(pszWorkFolder) || !path.Append("CMDLN.DAT"))
        return; // a cut path would name some other file
    const char* pszPath = path.Get();
    if (_access(pszPath, 0) == 0)
        remove(pszPath);
    int fd = _sopen(pszPath, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (fd == -1)
        return;
    // The whole tail, however long: the installer reads it back from here.
    const char* pb = pszTail;
    size_t cbLeft = strlen(pszTail);
    while (cbLeft > 0)
    {
        unsigned cbChunk = cbLeft > 0x10000 ? 0x10000u : unsigned(cbLeft);
        int cbWritten = _write(fd, pb, cbChunk);
        if (cbWritten <= 0)
            break;
        pb += cbWritten;
        cbLeft -= size_t(cbWritten);
    }
    _close(fd);
}
