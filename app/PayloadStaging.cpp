#include "app/PayloadStaging.h"

#include "app/ExitCodes.h"
#include "app/StubHeader.h"
#include "app/WorkFolderName.h"
#include "env/BoundedText.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace
{
constexpr unsigned kCopyChunk = 4096;
unsigned char s_abCopyBuffer[kCopyChunk]; // one static buffer: the payload is never held in memory whole

int OpenShared(const char* pszPath, int nFlags)
{
    return _sopen(pszPath, nFlags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
}

// Moves exactly cb bytes from the executable to the target; anything short on either side is a failure.
bool CopyChunk(int hSource, int hTarget, unsigned cb)
{
    if (_read(hSource, s_abCopyBuffer, cb) != int(cb))
        return false;
    return _write(hTarget, s_abCopyBuffer, cb) == int(cb);
}
} // namespace

BOOL ReadStubHeader(const char* exePath, int* pnInstallMode, int* pnArchiveOffset, int* pnArchiveSize)
{
    if (exePath == nullptr || pnInstallMode == nullptr || pnArchiveOffset == nullptr ||
        pnArchiveSize == nullptr)
        return FALSE;
    int hExe = OpenShared(exePath, _O_RDONLY | _O_BINARY);
    if (hExe == -1)
        return FALSE;
    unsigned char abHeader[kStubHeaderSize];
    bool bRead = _lseek(hExe, kStubHeaderOffset, SEEK_SET) == long(kStubHeaderOffset) &&
                 _read(hExe, abHeader, kStubHeaderSize) == int(kStubHeaderSize);
    _close(hExe);
    if (!bRead)
        return FALSE; // a file too small to be an executable at all
    StubHeader header = DecodeStubHeader(abHeader);
    *pnInstallMode = header.nInstallMode;
    *pnArchiveOffset = int(header.dwArchiveOffset);
    *pnArchiveSize = int(header.dwArchiveSize);
    return TRUE;
}

PayloadCopyResult CopyPayloadToFolder(const char* exePath, const char* workFolder, int nArchiveOffset,
                                      int nArchiveSize)
{
    if (exePath == nullptr || workFolder == nullptr)
        return PayloadCopyResult::Failed;
    char szTarget[MAX_PATH];
    if (StringCchCopyA(szTarget, MAX_PATH, workFolder) != 0 ||
        StringCchCatA(szTarget, MAX_PATH, "zndata.arj") != 0)
        return PayloadCopyResult::Failed;

    int hExe = OpenShared(exePath, _O_RDONLY | _O_BINARY);
    if (hExe == -1)
        return PayloadCopyResult::Failed;
    if (!PayloadFitsInFile(_filelengthi64(hExe), nArchiveOffset, nArchiveSize))
    {
        _close(hExe);
        return PayloadCopyResult::FileTooShort;
    }
    int hTarget = OpenShared(szTarget, _O_RDWR | _O_CREAT | _O_BINARY);
    if (hTarget == -1)
    {
        _close(hExe);
        return PayloadCopyResult::Failed;
    }

    bool bCopied = _lseek(hExe, nArchiveOffset, SEEK_SET) == long(nArchiveOffset);
    for (int i = nArchiveSize / int(kCopyChunk); bCopied && i > 0; --i)
        bCopied = CopyChunk(hExe, hTarget, kCopyChunk);
    if (bCopied)
        bCopied = CopyChunk(hExe, hTarget, unsigned(nArchiveSize) % kCopyChunk);
    // A close that fails to flush is a failed write as well.
    bCopied = (_close(hTarget) == 0) && bCopied;
    _close(hExe);
    return bCopied ? PayloadCopyResult::Copied : PayloadCopyResult::Failed;
}

BOOL CopyPayload(const char* exePath, const char* workFolder, int nArchiveOffset, int nArchiveSize)
{
    switch (CopyPayloadToFolder(exePath, workFolder, nArchiveOffset, nArchiveSize))
    {
    case PayloadCopyResult::Copied:
        return TRUE;
    case PayloadCopyResult::FileTooShort:
        MessageBoxA(nullptr, kTextCorruptFiles, kCaptionInstaller, MB_ICONERROR);
        ExitProcess(kExitCorruptPayload);
    case PayloadCopyResult::Failed:
        break;
    }
    return FALSE;
}
