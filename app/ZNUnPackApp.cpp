#include "app/ZNUnPackApp.h"

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/PayloadStaging.h"
#include "app/WorkFolder.h"
#include "env/BoundedText.h"
#include "env/DllGuard.h"
#include "env/InstalledUpdates.h"
#include "env/LayoutDirection.h"
#include "env/LibraryLoading.h"
#include "env/Unattended.h"
#include "env/WindowsVersion.h"
#include "handoff/InstallerLaunch.h"
#include "log/ZNInfraLogger.h"
#include "ui/ZNUnPackDlg.h"
#include "ui/resources/resource.h"

#include <cstring>

namespace
{
// Each taken name (another process won the race for it) costs one more draw; past this, start-up gives up.
constexpr int kMaxFolderCreateAttempts = 64;

// Start-up's error box: no owner, caption "Installer", the error icon (only a debug text in an unattended
// run); then the process ends.
[[noreturn]] void FailStartup(const char* pszText, unsigned uExitCode)
{
    ShowRunBoxA(pszText, kCaptionInstaller, MB_ICONERROR);
    ExitProcess(uExitCode);
}

constexpr const char* kTextOsNotSupported =
    "This setup is not applicable for Windows 7, Windows Server 2008 or previous versions.";
// String 136 as the resource holds it: U+2019 is 0x92 in the ANSI code page.
constexpr const char* kTextUpdateRequired = "Installation can\x92t be proceed, required Windows "
                                            "Updates.\r\nRetry after updating the system or contact "
                                            "to Norvane Technical Support.";

// The temp folder as an 8-bit path: only the name the working folder is made under. Once made, the folder
// is reached by the path its handle really has.
DWORD GetUsableTempPath(char* pszTempPath)
{
    WCHAR wszTemp[MAX_PATH + 1];
    DWORD cch = GetTempPathW(MAX_PATH + 1, wszTemp);
    if (cch == 0 || cch >= MAX_PATH || !ToUsablePath(wszTemp, pszTempPath))
        return 0;
    return DWORD(strlen(pszTempPath));
}

// The dialog's progress bar is a common control: its window class comes from the common controls library,
// which is initialised before the dialog is created. The library is the system folder's, kept for the run.
void InitCommonControlClasses()
{
    typedef BOOL(WINAPI * InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);
    auto pfnInit =
        ModuleProc<InitCommonControlsExFn>(LoadSystemLibrary(L"comctl32.dll"), "InitCommonControlsEx");
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    if (pfnInit != nullptr)
        pfnInit(&icc);
}

// A string resource into a 260-byte buffer; the built-in copy when the resource is missing, empty or too
// long.
void LoadResourceText(UINT nId, const char* pszBuiltIn, char* pszOut)
{
    int cch = LoadStringA(GetModuleHandleA(nullptr), nId, pszOut, MAX_PATH);
    if (cch <= 0 || cch >= MAX_PATH)
        StringCchCopyA(pszOut, MAX_PATH, pszBuiltIn);
}
} // namespace

CZNUnPackApp theApp;

CZNUnPackApp::CZNUnPackApp() : CWinApp(nullptr)
{
    // Pinned before anything else: the header and the payload come from the file this process was started
    // from, whatever has been put at its path since, and the guard works in the folder that file lies in.
    m_imagePin = PinOwnImage(&m_hImage);
    GuardAgainstDllPlanting(m_imagePin == ImagePinResult::Pinned ? m_hImage : INVALID_HANDLE_VALUE);
}

void CZNUnPackApp::MakeWorkFolder(const char* pszTempPath, char* pszWorkFolder)
{
    const bool bProtect = IsProcessElevated();
    for (int iAttempt = 0; iAttempt < kMaxFolderCreateAttempts; ++iAttempt)
    {
        char szFolderName[MAX_PATH] = {};
        if (!MakeWorkFolderName(pszTempPath, szFolderName) ||
            !JoinFolderAndName(pszTempPath, szFolderName, pszWorkFolder, MAX_PATH - 1))
            break;
        HANDLE hPin = nullptr;
        switch (CreateWorkFolder(pszWorkFolder, bProtect, &hPin))
        {
        case FolderCreateResult::Created:
            // From here on only the folder's real path is used: the temp path it was made under is the user's
            // to redirect (a junction re-pointed mid-run), the held folder's own path is not.
            if (!GetRealFolderPath(hPin, pszWorkFolder) || StringCchCatA(pszWorkFolder, MAX_PATH, "\\") != 0)
            {
                CloseHandle(hPin);
                FailStartup(kTextCannotCreateFolder, kExitInstallerNotRun);
            }
            // Held to the end of the run: nobody can rename it or put a link under its name.
            HoldWorkFolder(pszWorkFolder, hPin);
            return;
        case FolderCreateResult::NameTaken:
            continue; // never empty or reuse a folder some other process made
        case FolderCreateResult::Failed:
            FailStartup(kTextCannotCreateFolder, kExitInstallerNotRun);
        }
    }
    FailStartup(kTextNoFolderName, kExitNoFolderName);
}

BOOL CZNUnPackApp::InitInstance()
{
    char szWorkFolder[MAX_PATH] = {};
    ParseCommandLine();

    switch (m_imagePin)
    {
    case ImagePinResult::Pinned:
        break;
    case ImagePinResult::Unreadable:
        FailStartup(kTextInternalError, kExitInstallerNotRun);
    case ImagePinResult::NotTheRunningImage:
        FailStartup(kTextExtractionError, kExitInstallerNotRun); // as an unreadable header
    }
    const HANDLE hExe = m_hImage;
    // A logging library beside the executable must carry this file's signer.
    SetBootstrapperImage(hExe);

    char szTempPath[MAX_PATH] = {};
    if (GetUsableTempPath(szTempPath) == 0)
        FailStartup(kTextNoTempFolder, kExitNoTempFolder);

    if (!HasEnoughDiskSpace(szTempPath))
        FailStartup(kTextNoDiskSpace, kExitNoSpaceOrCopy);

    MakeWorkFolder(szTempPath, szWorkFolder);

    // An elevated run protects its folder with an access list, which holds only on a local, fixed volume that
    // keeps access lists: TEMP is the user's to point at a share or a FAT stick. Elsewhere the folder is made
    // again under the system's temp folder, and where even that does not do, there is no usable temp folder.
    const bool bElevated = IsProcessElevated();
    WorkVolumeVerdict eVerdict = JudgeWorkVolume(GetHeldFolderVolumeFacts(), bElevated, false);
    if (eVerdict == WorkVolumeVerdict::UseSystemTemp)
    {
        OutputDebugStringA(
            "InitInstance : temp volume cannot protect the working folder, using the system's");
        DeleteFolderTree(szWorkFolder);
        if (GetSystemTempPath(szTempPath) == 0)
            FailStartup(kTextNoTempFolder, kExitNoTempFolder);
        if (!HasEnoughDiskSpace(szTempPath))
            FailStartup(kTextNoDiskSpace, kExitNoSpaceOrCopy);
        MakeWorkFolder(szTempPath, szWorkFolder);
        eVerdict = JudgeWorkVolume(GetHeldFolderVolumeFacts(), bElevated, true);
    }
    if (eVerdict == WorkVolumeVerdict::NoTempFolder)
    {
        DeleteFolderTree(szWorkFolder);
        FailStartup(kTextNoTempFolder, kExitNoTempFolder);
    }

    char szMessage[MAX_PATH] = {};
    BYTE bAtLeast8 = 0;
    if (!IsAtLeastWindows8(&bAtLeast8) || bAtLeast8 != 1)
    {
        LoadResourceText(IDS_OS_NOT_SUPPORTED, kTextOsNotSupported, szMessage);
        ShowInstallerError(szMessage);
        ExitProcess(kExitSystemRefused);
    }
    DWORD dwVersion = GetCurrentOSVersion();
    if (dwVersion == ZN_WINDOWS_8_1 || dwVersion == ZN_WINDOWS_8_1_64)
    {
        const char* const apszUpdates[] = {"KB2919355"};
        if (!IsKBApplied(0, apszUpdates, 1))
        {
            LoadResourceText(IDS_UPDATE_REQUIRED, kTextUpdateRequired, szMessage);
            ShowInstallerError(szMessage);
            ExitProcess(kExitSystemRefused);
        }
    }

    int nInstallMode = 0, nArchiveOffset = 0, nArchiveSize = 0;
    if (!ReadStubHeader(hExe, &nInstallMode, &nArchiveOffset, &nArchiveSize))
        FailStartup(kTextExtractionError, kExitInstallerNotRun);
    if (!CopyPayload(hExe, szWorkFolder, nArchiveOffset, nArchiveSize))
        FailStartup(kTextExtractionError, kExitNoSpaceOrCopy);

    WriteParameterFile(m_szTail, szWorkFolder);

    InitCommonControlClasses();
    CZNUnPackDlg dlg;
    m_pMainWnd = &dlg;
    dlg.SetFolders(szWorkFolder, szWorkFolder);
    dlg.SetSilentMode(nInstallMode);
    dlg.SetHandOffValues(m_szZNPath, m_szParam);
    dlg.DoModal(); // the result says nothing the dialog's own state does not
    g_nExitCode = ExitCodeAfterDialog(dlg.m_bSequenceRan, dlg.m_bCancel == 1, g_nExitCode);

    CleanFolder(szWorkFolder);
    ExitProcess(unsigned(g_nExitCode));
}
