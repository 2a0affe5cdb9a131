// The framework stand-in under Wine: a modal dialog from a template, its message map, control binding and
// the modal loop's pre-translation.
#include "framework/Framework.h"

#include <gtest/gtest.h>

namespace
{
class CTestDialog : public CDialog
{
public:
    CTestDialog() : CDialog(200) {}

    int m_nTimerCalls = 0;
    int m_nCancelClicks = 0;
    bool m_bCloseSeen = false;
    int m_nProgressAtEnd = -1;
    CProgressCtrl m_wndProgress;
    CStatic m_wndStatus;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetTimer(100, 10);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1001, m_wndProgress);
        DDX_Control(pDX, 1003, m_wndStatus);
    }
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
            return TRUE;
        return CDialog::PreTranslateMessage(pMsg);
    }
    void OnTimer(UINT_PTR nIdEvent)
    {
        KillTimer(nIdEvent);
        ++m_nTimerCalls;
        m_wndProgress.SetRange32(0, 4);
        m_wndProgress.SetStep(1);
        m_wndProgress.StepIt();
        m_wndProgress.StepIt();
        HWND hCancel = GetDlgItem(m_hWnd, IDCANCEL);
        // In this order: Escape (must be swallowed), Alt+F4's close (must be ignored), then a click on
        // Cancel.
        PostMessageA(hCancel, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(hCancel));
    }
    void OnClose() { m_bCloseSeen = true; }
    BOOL OnHelpInfo(HELPINFO*) { return TRUE; }
    void OnBnClickedCancel()
    {
        ++m_nCancelClicks;
        m_nProgressAtEnd = m_wndProgress.GetPos();
        OnCancel();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_HELPINFO()
ON_BN_CLICKED(IDCANCEL, OnBnClickedCancel)
END_MESSAGE_MAP()

TEST(Framework, ModalDialogRunsItsMessageMap)
{
    CTestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_nTimerCalls, 1);
    EXPECT_TRUE(dialog.m_bCloseSeen) << "Escape ended the dialog before the close message arrived";
    EXPECT_EQ(dialog.m_nCancelClicks, 1);
    EXPECT_EQ(dialog.m_nProgressAtEnd, 2);
    EXPECT_NE(dialog.m_wndStatus.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the window is gone once DoModal returns";
}

TEST(Framework, MissingTemplateFailsDoModal)
{
    CDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
}
} // namespace
