#include "handoff/HelperPlacement.h"

#include "env/AnsiText.h"
#include "env/BoundedPath.h"
#include "env/BoundedText.h"
#include "env/OwnedHandle.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace
{
constexpr char kHelperName[] = "ZNDELTMP.EXE";
// A final path with its "\\?\" form: the longest path plus room for the prefix.
constexpr DWORD kFinalPathChars = MAX_PATH + 64;

void DiscardFile(HANDLE hFile)
{
    FILE_DISPOSITION_INFO info = {TRUE};
    SetFileInformationByHandle(hFile, FileDispositionInfo, &info, sizeof(info));
}

// True when hFile lies directly in the folder hFolder was opened on, as the file system resolves both.
bool LiesIn(HANDLE hFile, HANDLE hFolder, const wchar_t* pszName)
{
    wchar_t szFile[kFinalPathChars] = {}, szFolder[kFinalPathChars] = {};
    DWORD cchFile = GetFinalPathNameByHandleW(hFile, szFile, kFinalPathChars, FILE_NAME_NORMALIZED);
    DWORD cchFolder = GetFinalPathNameByHandleW(hFolder, szFolder, kFinalPathChars, FILE_NAME_NORMALIZED);
    if (cchFile == 0 || cchFile >= kFinalPathChars || cchFolder == 0 || cchFolder >= kFinalPathChars)
        return false;
    if (szFolder[cchFolder - 1] != L'\\' && StringCchCatW(szFolder, kFinalPathChars, L"\\") != 0)
        return false;
    return StringCchCatW(szFolder, kFinalPathChars, pszName) == 0 && _wcsicmp(szFile, szFolder) == 0;
}

// Puts the file hFile in place of pszTarget. A rename replaces the name itself: whatever lay there (a link,
// one name of a hard-linked file) is never opened, written or followed.
bool RenameOver(HANDLE hFile, const wchar_t* pszTarget)
{
    size_t cbName = wcslen(pszTarget) * sizeof(wchar_t);
    size_t cbInfo = sizeof(FILE_RENAME_INFO) + cbName;
    BYTE* pbInfo = static_cast<BYTE*>(calloc(1, cbInfo));
    if (pbInfo == nullptr)
        return false;
    FILE_RENAME_INFO* pInfo = reinterpret_cast<FILE_RENAME_INFO*>(pbInfo);
    pInfo->ReplaceIfExists = TRUE;
    pInfo->RootDirectory = nullptr;
    pInfo->FileNameLength = DWORD(cbName);
    memcpy(pInfo->FileName, pszTarget, cbName);
    bool bRenamed = SetFileInformationByHandle(hFile, FileRenameInfo, pInfo, DWORD(cbInfo)) != FALSE;
    free(pbInfo);
    return bRenamed;
}

// Copies the source into a file created new beside the target, inside the target folder as opened now, then
// renames it over the target. Nothing is written through a link planted under either name or in place of
// the folder.
bool CopyWithoutFollowingLinks(const wchar_t* pszSource, const wchar_t* pszTargetFolder,
                               const wchar_t* pszTarget)
{
    wchar_t szScratch[MAX_PATH] = {};
    if (FAILED(StringCchPrintfW(szScratch, MAX_PATH, L"%ls.%lu.tmp", pszTarget,
                                static_cast<unsigned long>(GetCurrentProcessId()))))
        return false;
    OwnedHandle source(CreateFileW(pszSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!source.IsValid())
        return false;
    // Held without sharing delete, so the folder cannot be renamed away while the copy is made.
    OwnedHandle folder(CreateFileW(pszTargetFolder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.IsValid())
        return false;
    // Created new: fails on anything already there under that name, a link included.
    OwnedHandle copy(CreateFileW(szScratch, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!copy.IsValid())
        return false;
    bool bCopied = LiesIn(copy.Get(), folder.Get(), wcsrchr(szScratch, L'\\') + 1);
    BYTE abBuffer[65536];
    DWORD cbRead = 0;
    while (bCopied && ReadFile(source.Get(), abBuffer, sizeof(abBuffer), &cbRead, nullptr) && cbRead > 0)
    {
        DWORD cbWritten = 0;
        bCopied = WriteFile(copy.Get(), abBuffer, cbRead, &cbWritten, nullptr) && cbWritten == cbRead;
    }
    if (bCopied && cbRead != 0)
        bCopied = false; // the read failed
    if (bCopied)
        bCopied = RenameOver(copy.Get(), pszTarget) &&
                  LiesIn(copy.Get(), folder.Get(), wcsrchr(pszTarget, L'\\') + 1);
    if (!bCopied)
        DiscardFile(copy.Get());
    return bCopied;
}
} // namespace

BOOL MoveFileAndAddDelTmpExeEntryToRunOnce(const char* pszWorkFolder)
{
    if (pszWorkFolder == nullptr)
        return FALSE;
    char szText[3 * MAX_PATH] = {};
    StringCchPrintfA(szText, sizeof(szText), "Start MoveFileAndAddDelTmpExeEntryToRunOnce(): %s",
                     pszWorkFolder);
    OutputDebugStringA(szText);

    BoundedPath source;
    bool bSourceFits = source.Set(pszWorkFolder) && source.Append(kHelperName);

    // The folder above the working folder: drop the last character (the working folder's backslash), cut
    // after the last backslash left.
    char szTarget[MAX_PATH] = {};
    StringCchCopyA(szTarget, MAX_PATH, pszWorkFolder);
    size_t cch = strlen(szTarget);
    if (cch > 0)
        szTarget[cch - 1] = '\0';
    char* pChar = strrchr(szTarget, '\\');
    if (pChar == nullptr)
    {
        OutputDebugStringA("MoveFileAndAddDelTmpExeEntryToRunOnce:: pChar == NULL");
        return FALSE;
    }
    pChar[1] = '\0';
    BoundedPath targetFolder;
    targetFolder.Set(szTarget); // a part of the working folder's path: it fits
    BoundedPath target = targetFolder;
    bool bTargetFits = target.Append(kHelperName);

    wchar_t wszSource[MAX_PATH] = {}, wszTargetFolder[MAX_PATH] = {}, wszTarget[MAX_PATH] = {};
    // A cut path would name some other file.
    bool bCopied = bSourceFits && bTargetFits && AnsiToWideExact(source.Get(), wszSource, MAX_PATH) &&
                   AnsiToWideExact(targetFolder.Get(), wszTargetFolder, MAX_PATH) &&
                   AnsiToWideExact(target.Get(), wszTarget, MAX_PATH) &&
                   CopyWithoutFollowingLinks(wszSource, wszTargetFolder, wszTarget);
    if (!bCopied)
    {
        StringCchPrintfA(szText, sizeof(szText),
                         "MoveFileAndAddDelTmpExeEntryToRunOnce::CopyFail FAIL: %s and %s", source.Get(),
                         target.Get());
        OutputDebugStringA(szText);
        return FALSE;
    }
    OutputDebugStringA("MoveFileAndAddDelTmpExeEntryToRunOnce:: EXIT");
    return TRUE;
}
