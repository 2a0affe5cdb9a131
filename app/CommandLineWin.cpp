// The application's side of the command line: its two hand-off values and the parameter file.
#include "app/CommandLine.h"
#include "app/ZNUnPackApp.h"
#include "env/BoundedText.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

int CZNUnPackApp::ParseCommandLine()
{
    m_szZNPath = "";
    m_szParam = "";
    char* pszZNPath = nullptr;
    char* pszParam = nullptr;
    if (!ParseCommandLineTail(m_lpCmdLine, &pszZNPath, &pszParam))
        return 0;
    // Kept for the rest of the run, which ends with ExitProcess.
    m_szZNPath = pszZNPath;
    m_szParam = pszParam;
    return 1;
}

void WriteParameterFile(const char* pszTail, const char* pszWorkFolder)
{
    if (pszTail == nullptr || *pszTail == '\0' || pszWorkFolder == nullptr)
        return;
    char szPath[MAX_PATH] = {};
    if (StringCchCopyA(szPath, MAX_PATH, pszWorkFolder) != 0 ||
        StringCchCatA(szPath, MAX_PATH, "CMDLN.DAT") != 0)
        return; // a cut path would name some other file
    if (_access(szPath, 0) == 0)
        remove(szPath);
    int fd = _sopen(szPath, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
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
