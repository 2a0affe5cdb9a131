#include "handoff/HelperPlacement.h"

#include "env/BoundedText.h"

#include <cstring>
#include <cwchar>

namespace
{
constexpr char kHelperName[] = "ZNDELTMP.EXE";
// A final path with its "\\?\" form: the longest path plus room for the prefix.
constexpr DWORD kFinalPathChars = MAX_PATH + 64;

bool ToWide(const char* psz, wchar_t* pszOut, int cchOut)
{
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, -1, pszOut, cchOut) > 0;
}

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

// Copies the source into a file created new under the target's name, inside the target folder as opened
// now. Nothing is written through a link planted under that name or in place of the folder.
bool CopyWithoutFollowingLinks(const wchar_t* pszSource, const wchar_t* pszTargetFolder,
                               const wchar_t* pszTarget)
{
    HANDLE hSource = CreateFileW(pszSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hSource == INVALID_HANDLE_VALUE)
        return false;
    // Held without sharing delete, so the folder cannot be renamed away while the copy is made.
    HANDLE hFolder = CreateFileW(pszTargetFolder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool bCopied = false;
    if (hFolder != INVALID_HANDLE_VALUE)
    {
        // Removes the name only: a link itself, never what it points at; one name of a hard-linked file.
        DeleteFileW(pszTarget);
        HANDLE hTarget = CreateFileW(pszTarget, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (hTarget != INVALID_HANDLE_VALUE)
        {
            const wchar_t* pszName = wcsrchr(pszTarget, L'\\') + 1;
            bCopied = LiesIn(hTarget, hFolder, pszName);
            BYTE abBuffer[65536];
            DWORD cbRead = 0;
            while (bCopied && ReadFile(hSource, abBuffer, sizeof(abBuffer), &cbRead, nullptr) && cbRead > 0)
            {
                DWORD cbWritten = 0;
                bCopied = WriteFile(hTarget, abBuffer, cbRead, &cbWritten, nullptr) && cbWritten == cbRead;
            }
            if (bCopied && cbRead != 0)
                bCopied = false; // the read failed
            if (!bCopied)
                DiscardFile(hTarget);
            CloseHandle(hTarget);
        }
        CloseHandle(hFolder);
    }
    CloseHandle(hSource);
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

    char szSource[MAX_PATH] = {};
    StringCchCopyA(szSource, MAX_PATH, pszWorkFolder);
    HRESULT hrSource = StringCchCatA(szSource, MAX_PATH, kHelperName);

    // The folder above the working folder: drop the trailing backslash, cut after the last one left.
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
    char szTargetFolder[MAX_PATH] = {};
    StringCchCopyA(szTargetFolder, MAX_PATH, szTarget);
    HRESULT hrTarget = StringCchCatA(szTarget, MAX_PATH, kHelperName);

    wchar_t wszSource[MAX_PATH] = {}, wszTargetFolder[MAX_PATH] = {}, wszTarget[MAX_PATH] = {};
    // A cut path would name some other file.
    bool bCopied = hrSource == 0 && hrTarget == 0 && ToWide(szSource, wszSource, MAX_PATH) &&
                   ToWide(szTargetFolder, wszTargetFolder, MAX_PATH) &&
                   ToWide(szTarget, wszTarget, MAX_PATH) &&
                   CopyWithoutFollowingLinks(wszSource, wszTargetFolder, wszTarget);
    if (!bCopied)
    {
        StringCchPrintfA(szText, sizeof(szText),
                         "MoveFileAndAddDelTmpExeEntryToRunOnce::CopyFail FAIL: %s and %s", szSource,
                         szTarget);
        OutputDebugStringA(szText);
        return FALSE;
    }
    OutputDebugStringA("MoveFileAndAddDelTmpExeEntryToRunOnce:: EXIT");
    return TRUE;
}
