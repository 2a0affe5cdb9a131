// Seam: the dialog without its sequence yet; it ends as soon as its timer fires.
#include "ui/ZNUnPackDlg.h"

#include "env/BoundedText.h"
#include "env/LayoutDirection.h"
#include "env/WindowsVersion.h"
#include "handoff/InstallerLaunch.h"
#include "handoff/RenameList.h"
#include "handoff/RuntimePrerequisite.h"
#include "ui/resources/resource.h"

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

BOOL CZNUnPackDlg::PerformRenameOperation() { return ::PerformRenameOperation(m_szArchiveFolder, m_bIs64BitOS); }

BOOL CZNUnPackDlg::InstallRedisPakg(const char* pszExtractFolder) { return ::InstallRedisPakg(pszExtractFolder); }

void CZNUnPackDlg::SetHandOffValues(const char* pszZNPath, const char* pszParam)
{
    m_pszZNPath = pszZNPath;
    m_pszParam = pszParam;
}

BOOL CZNUnPackDlg::CallTheInstaller(const char* pszExtractFolder)
{
    ShowWindow(SW_HIDE);
    return ::CallTheInstaller(pszExtractFolder, m_bSilentMode, m_pszZNPath, m_pszParam);
}

void CZNUnPackDlg::PreSubclassWindow() { CDialog::PreSubclassWindow(); }
void CZNUnPackDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, 1003, m_wndStatusText);
    DDX_Control(pDX, 1001, m_wndProgress);
}
BOOL CZNUnPackDlg::PreTranslateMessage(MSG* pMsg) { return CDialog::PreTranslateMessage(pMsg); }

BOOL CZNUnPackDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bIs64BitOS = Is64BitOS() ? 1 : 0;
    SetTimer(100, 100);
    return TRUE;
}

void CZNUnPackDlg::OnPaint() { Default(); }
HCURSOR CZNUnPackDlg::OnQueryDragIcon() { return m_hIcon; }
void CZNUnPackDlg::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CZNUnPackDlg::OnTimer(UINT_PTR nIdEvent)
{
    if (nIdEvent != 100)
        return;
    KillTimer(100);
    EndDialog(IDOK);
}
void CZNUnPackDlg::OnClose() {}
BOOL CZNUnPackDlg::OnHelpInfo(HELPINFO*) { return TRUE; }
void CZNUnPackDlg::OnBnClickedCancel()
{
    m_bCancel = 1;
    OnCancel();
}
