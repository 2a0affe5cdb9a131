#include "app/ZNUnPackApp.h"

#include "app/CommandLine.h"
#include "app/PayloadStaging.h"
#include "app/RunEnd.h"
#include "app/RunWiring.h"
#include "app/WorkFolder.h"
#include "env/BoundedPath.h"
#include "env/BoundedText.h"
#include "env/DllGuard.h"
#include "env/InstalledUpdates.h"
#include "env/LibraryLoading.h"
#include "env/WindowsVersion.h"
#include "log/ZNInfraLogger.h"
#include "ui/ZNUnPackDlg.h"

#include <cstring>
#include <utility>

namespace
{
// Each taken name (another process won the race for it) costs one more draw; past this, start-up gives up.
constexpr int kMaxFolderCreateAttempts = 64;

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
} // namespace

CZNUnPackApp theApp;

CZNUnPackApp::CZNUnPackApp() : CWinApp(nullptr)
{
    // Pinned before anything else: the header and the payload come from the file this process was started
    // from, whatever has been put at its path since, and the guard works in the folder that file lies in.
    m_imagePin = PinOwnImage(&m_hImage);
    if (!GuardAgainstDllPlanting(m_imagePin == ImagePinResult::Pinned ? m_hImage : INVALID_HANDLE_VALUE))
        EndRun(RunEnd::PlantedDll);
}

void CZNUnPackApp::MakeWorkFolder(const char* pszTempPath, char* pszWorkFolder)
{
    const bool bProtect = IsProcessElevated();
    for (int iAttempt = 0; iAttempt < kMaxFolderCreateAttempts; ++iAttempt)
    {
        char szFolderName[MAX_PATH] = {};
        // One character short of MAX_PATH: the folder's path is used with a trailing backslash.
        BasicBoundedPath<MAX_PATH - 1> candidate;
        if (!MakeWorkFolderName(pszTempPath, szFolderName) || !candidate.Set(pszTempPath) ||
            !candidate.AppendName(szFolderName))
            break;
        OwnedHandle pin;
        switch (CreateWorkFolder(candidate.Get(), bProtect, &pin))
        {
        case FolderCreateResult::Created:
            // From here on only the folder's real path is used: the temp path it was made under is the user's
            // to redirect (a junction re-pointed mid-run), the held folder's own path is not.
            if (!GetRealFolderPath(pin.Get(), pszWorkFolder) || StringCchCatA(pszWorkFolder, MAX_PATH, "\\") != 0)
            {
                pin.Reset();
                EndRun(RunEnd::FolderNotMade);
            }
            // Held to the end of the run: nobody can rename it or put a link under its name.
            m_workFolder.Hold(pszWorkFolder, std::move(pin));
            return;
        case FolderCreateResult::NameTaken:
            continue; // never empty or reuse a folder some other process made
        case FolderCreateResult::Failed:
            EndRun(RunEnd::FolderNotMade);
        }
    }
    EndRun(RunEnd::NoFolderName);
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
        EndRun(RunEnd::ImageUnreadable);
    case ImagePinResult::NotTheRunningImage:
        EndRun(RunEnd::ImageNotOurs);
    }
    const HANDLE hExe = m_hImage;
    // A logging library beside the executable must carry this file's signer.
    SetBootstrapperImage(hExe);

    char szTempPath[MAX_PATH] = {};
    if (GetUsableTempPath(szTempPath) == 0)
        EndRun(RunEnd::NoTempFolder);

    if (!HasEnoughDiskSpace(szTempPath))
        EndRun(RunEnd::LowSpace);

    MakeWorkFolder(szTempPath, szWorkFolder);

    // An elevated run protects its folder with an access list, which holds only on a local, fixed volume that
    // keeps access lists: TEMP is the user's to point at a share or a FAT stick. Elsewhere the folder is made
    // again under the system's temp folder, and where even that does not do, there is no usable temp folder.
    const bool bElevated = IsProcessElevated();
    WorkVolumeVerdict eVerdict = JudgeWorkVolume(m_workFolder.GetVolumeFacts(), bElevated, false);
    if (eVerdict == WorkVolumeVerdict::UseSystemTemp)
    {
        OutputDebugStringA(
            "InitInstance : temp volume cannot protect the working folder, using the system's");
        m_workFolder.Remove();
        if (GetSystemTempPath(szTempPath) == 0)
            EndRun(RunEnd::NoTempFolder);
        if (!HasEnoughDiskSpace(szTempPath))
            EndRun(RunEnd::LowSpace);
        MakeWorkFolder(szTempPath, szWorkFolder);
        eVerdict = JudgeWorkVolume(m_workFolder.GetVolumeFacts(), bElevated, true);
    }
    if (eVerdict == WorkVolumeVerdict::NoTempFolder)
    {
        m_workFolder.Remove();
        EndRun(RunEnd::NoTempFolder);
    }

    BYTE bAtLeast8 = 0;
    if (!IsAtLeastWindows8(&bAtLeast8) || bAtLeast8 != 1)
        EndRun(RunEnd::SystemTooOld);
    DWORD dwVersion = GetCurrentOSVersion();
    if (dwVersion == ZN_WINDOWS_8_1 || dwVersion == ZN_WINDOWS_8_1_64)
    {
        const char* const apszUpdates[] = {"KB2919355"};
        if (!IsKBApplied(0, apszUpdates, 1))
            EndRun(RunEnd::UpdateMissing);
    }

    int nInstallMode = 0, nArchiveOffset = 0, nArchiveSize = 0;
    if (!ReadStubHeader(hExe, &nInstallMode, &nArchiveOffset, &nArchiveSize))
        EndRun(RunEnd::HeaderUnreadable);
    switch (CopyPayloadToFolder(hExe, szWorkFolder, nArchiveOffset, nArchiveSize))
    {
    case PayloadCopyResult::Copied:
        break;
    case PayloadCopyResult::FileTooShort:
        EndRun(RunEnd::PayloadShort);
    case PayloadCopyResult::Failed:
        EndRun(RunEnd::PayloadNotStaged);
    }

    WriteParameterFile(m_szTail, szWorkFolder);

    // The payload's first members are decoded while the window system brings the dialog up and its timer runs.
    MemberPassAhead passAhead;
    passAhead.Start(szWorkFolder, szWorkFolder, "zndata.arj", DefaultMemberThreads());

    InitCommonControlClasses();
    CZNUnPackDlg dlg;
    DialogSequenceHost host(dlg, m_workFolder, m_szZNPath, m_szParam);
    m_pMainWnd = &dlg;
    dlg.SetFolders(szWorkFolder, szWorkFolder);
    dlg.SetSilentMode(nInstallMode);
    dlg.SetSequenceHost(&host);
    dlg.SetPassAhead(&passAhead);
    dlg.DoModal(); // the result says nothing the dialog's own state does not

    passAhead.Finish(); // a cancel before the timer: the pass was never taken over
    m_workFolder.Clean();
    EndRun(RunEndAfterDialog(dlg.m_bSequenceRan, dlg.m_eOutcome, dlg.m_bCancel == 1),
           host.InstallerExitCode(), nInstallMode);
}
