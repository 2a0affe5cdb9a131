#include "ui/ZNUnPackDlg.h"

#include "env/BoundedText.h"
#include "env/LaunchHygiene.h"
#include "env/LayoutDirection.h"
#include "env/WindowsVersion.h"
#include "ui/ReaderExtractionHost.h"
#include "ui/resources/resource.h"

namespace
{
constexpr UINT_PTR kSequenceTimer = 100;
constexpr UINT kSequenceDelayMs = 100;

// One archive's extraction as the dialog does it: the reader and its pass, the progress bar, the queue drain.
class DialogExtractionHost : public ReaderExtractionHost
{
public:
    // Members are decoded ahead on one thread per processor, and placed here in archive order; the pass
    // start-up began for the payload goes on as this one.
    DialogExtractionHost(const int& nCancel, CProgressCtrl& progress, MemberPassAhead* pAhead)
        : ReaderExtractionHost(pAhead, DefaultMemberThreads()), m_nCancel(nCancel), m_progress(progress)
    {
    }

    bool IsCancelRequested() override { return m_nCancel == 1; }
    void SetProgressRange(int16_t nCount) override
    {
        m_progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, WORD(nCount)));
        m_progress.SendMessage(PBM_SETSTEP, 1);
    }
    void StepProgress() override { m_progress.SendMessage(PBM_STEPIT); }
    void DrainMessageQueue() override
    {
        CWinApp* pApp = AfxGetApp();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (pApp != nullptr && pApp->PreTranslateMessage(&msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (pApp != nullptr)
        {
            pApp->OnIdle(0);
            pApp->OnIdle(1);
        }
    }
    bool MoveMemberFile(const char* pszFrom, const char* pszTo) override
    {
        return MoveFileA(pszFrom, pszTo) != FALSE;
    }
    void DebugText(const char* pszText) override { OutputDebugStringA(pszText); }

private:
    const int& m_nCancel;
    CProgressCtrl& m_progress;
};
} // namespace

CZNUnPackDlg::CZNUnPackDlg() : CDialog(IDD_ZNUNPACK_DIALOG)
{
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
    m_bRtlLayout = IsRightToLeftLayout() ? 1 : 0;
}

// clang-format off
BEGIN_MESSAGE_MAP(CZNUnPackDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_WINDOWPOSCHANGING()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_HELPINFO()
    ON_BN_CLICKED(IDCANCEL, OnBnClickedCancel)
END_MESSAGE_MAP()
// clang-format on

void CZNUnPackDlg::SetFolders(const char* pszArchiveFolder, const char* pszExtractFolder)
{
    StringCchCopyA(m_szArchiveFolder, MAX_PATH, pszArchiveFolder);
    StringCchCopyA(m_szExtractFolder, MAX_PATH, pszExtractFolder);
}

BOOL CZNUnPackDlg::SetSilentMode(int nMode)
{
    m_bSilentMode = nMode;
    return TRUE;
}

void CZNUnPackDlg::SetSequenceHost(ExtractionSequenceHost* pHost) { m_pSequenceHost = pHost; }

void CZNUnPackDlg::SetPassAhead(MemberPassAhead* pAhead) { m_pPassAhead = pAhead; }

int CZNUnPackDlg::ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                                       const char* pszArchiveName, UnmovedMember eUnmoved)
{
    // The first archive takes the pass ahead over or ends it; later ones find none left.
    DialogExtractionHost host(m_bCancel, m_wndProgress, m_pPassAhead);
    return ::ExtractFilesToFolder(host, pszArchiveFolder, pszDestFolder, pszArchiveName, eUnmoved);
}

DWORD CZNUnPackDlg::GetCreateExStyle(DWORD dwTemplateExStyle)
{
    // Mirroring takes full effect (controls placed from the right) only when the window is created with it.
    return m_bRtlLayout ? (dwTemplateExStyle | WS_EX_LAYOUTRTL) : dwTemplateExStyle;
}

void CZNUnPackDlg::PreSubclassWindow()
{
    if (m_bRtlLayout)
        SetWindowLongA(m_hWnd, GWL_EXSTYLE, GetWindowLongA(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    CDialog::PreSubclassWindow();
}

void CZNUnPackDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_STATUS_TEXT, m_wndStatusText);
    DDX_Control(pDX, IDC_PROGRESS, m_wndProgress);
}

BOOL CZNUnPackDlg::PreTranslateMessage(MSG* pMsg)
{
    // Escape would cancel through the dialog manager; only the Cancel button may stop a run.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CZNUnPackDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_bIs64BitOS = Is64BitOS() ? 1 : 0;
    RemoveInstallerDebugger();
    RemoveInstallerCompatLayers();
    SetTimer(kSequenceTimer, kSequenceDelayMs);
    return TRUE;
}

void CZNUnPackDlg::OnPaint()
{
    if (!IsIconic())
    {
        Default();
        return;
    }
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, WPARAM(hDC), 0);
    RECT rc;
    GetClientRect(&rc);
    int x = (rc.right - rc.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (rc.bottom - rc.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(hDC, x, y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

HCURSOR CZNUnPackDlg::OnQueryDragIcon() { return m_hIcon; }

void CZNUnPackDlg::OnWindowPosChanging(WINDOWPOS* pPos)
{
    // Silent mode: the window exists and runs its loop but is never shown.
    if (m_bSilentMode == 1)
        pPos->flags &= ~UINT(SWP_SHOWWINDOW);
    Default();
}

void CZNUnPackDlg::OnTimer(UINT_PTR nIdEvent)
{
    if (nIdEvent != kSequenceTimer)
    {
        Default();
        return;
    }
    KillTimer(kSequenceTimer);
    m_bSequenceRan = true;
    if (m_pSequenceHost != nullptr)
    {
        SequenceInput input = {m_szArchiveFolder, m_szExtractFolder, m_bSilentMode, &m_bCancel};
        m_eOutcome = RunExtractionSequence(*m_pSequenceHost, input);
    }
    // Whatever the outcome, the dialog's part is over: start-up tells the user, once the window is gone.
    EndDialog(IDOK);
    Default();
}

void CZNUnPackDlg::OnClose() {}

BOOL CZNUnPackDlg::OnHelpInfo(HELPINFO*) { return TRUE; }

void CZNUnPackDlg::OnBnClickedCancel()
{
    m_bCancel = 1;
    OnCancel();
}
