#include "app/ZNUnPackApp.h"

#include "app/ExitCodes.h"
#include "app/PayloadStaging.h"
#include "app/WorkFolder.h"
#include "env/BoundedText.h"

#include <cstring>

int g_nExitCode = 0;

namespace
{
// Each taken name (another process won the race for it) costs one more draw; past this, start-up gives up.
constexpr int kMaxFolderCreateAttempts = 64;

// Start-up's error box: no owner, caption "Installer", the error icon; then the process ends.
[[noreturn]] void FailStartup(const char* pszText, unsigned uExitCode)
{
    MessageBoxA(nullptr, pszText, kCaptionInstaller, MB_ICONERROR);
    ExitProcess(uExitCode);
}
} // namespace

CZNUnPackApp theApp;

CZNUnPackApp::CZNUnPackApp() : CWinApp(nullptr), m_szZNPath{}, m_szParam{} {}

void CZNUnPackApp::MakeWorkFolder(const char* pszTempPath, char* pszWorkFolder)
{
    const bool bProtect = IsProcessElevated();
    for (int iAttempt = 0; iAttempt < kMaxFolderCreateAttempts; ++iAttempt)
    {
        char szFolderName[MAX_PATH] = {};
        if (!MakeWorkFolderName(pszTempPath, szFolderName) ||
            !JoinFolderAndName(pszTempPath, szFolderName, pszWorkFolder, MAX_PATH - 1))
            break;
        switch (CreateWorkFolder(pszWorkFolder, bProtect))
        {
        case FolderCreateResult::Created:
            StringCchCatA(pszWorkFolder, MAX_PATH, "\\");
            return;
        case FolderCreateResult::NameTaken:
            continue; // never empty or reuse a folder some other process made
        case FolderCreateResult::Failed:
            FailStartup(kTextCannotCreateFolder, kExitNoInstaller);
        }
    }
    FailStartup(kTextNoFolderName, kExitNoFolderName);
}

BOOL CZNUnPackApp::InitInstance()
{
    char szExePath[MAX_PATH] = {};
    char szWorkFolder[MAX_PATH] = {};
    memset(m_szZNPath, 0, sizeof(m_szZNPath));
    memset(m_szParam, 0, sizeof(m_szParam));

    DWORD cchExe = GetModuleFileNameA(nullptr, szExePath, MAX_PATH);
    if (cchExe == 0 || cchExe >= MAX_PATH)
        FailStartup(kTextInternalError, kExitNoInstaller); // a cut path would name some other file

    char szTempPath[MAX_PATH] = {};
    DWORD cchTemp = GetTempPathA(MAX_PATH, szTempPath);
    if (cchTemp == 0 || cchTemp >= MAX_PATH)
        FailStartup(kTextNoTempFolder, kExitNoTempFolder);

    if (!HasEnoughDiskSpace(szTempPath))
        FailStartup(kTextNoDiskSpace, kExitNoSpaceOrCopy);

    MakeWorkFolder(szTempPath, szWorkFolder);

    int nInstallMode = 0, nArchiveOffset = 0, nArchiveSize = 0;
    if (!ReadStubHeader(szExePath, &nInstallMode, &nArchiveOffset, &nArchiveSize))
        FailStartup(kTextExtractionError, kExitNoInstaller);
    if (!CopyPayload(szExePath, szWorkFolder, nArchiveOffset, nArchiveSize))
        FailStartup(kTextExtractionError, kExitNoSpaceOrCopy);

    CleanFolder(szWorkFolder);
    ExitProcess(unsigned(g_nExitCode));
}
