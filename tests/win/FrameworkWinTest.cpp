// The framework stand-in under Wine: a modal dialog from a template, its message map, control binding and
// the modal loop's pre-translation.
#include "framework/Framework.h"

#include <gtest/gtest.h>

namespace
{
// The template's progress bar is a common control; an application on the framework initialises them itself.
const bool g_bCommonControls = []
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&icc) != FALSE;
}();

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
    ASSERT_TRUE(g_bCommonControls);
    CTestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_nTimerCalls, 1);
    EXPECT_TRUE(dialog.m_bCloseSeen) << "Escape ended the dialog before the close message arrived";
    EXPECT_EQ(dialog.m_nCancelClicks, 1);
    EXPECT_EQ(dialog.m_nProgressAtEnd, 2);
    EXPECT_NE(dialog.m_wndStatus.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the window is gone once DoModal returns";
}

// Ends the dialog from another thread through a sent message, as the system or another process may. The
// thread then watches: a modal loop that missed the end would still be waiting for a message four seconds
// later (a working one returns at once), so the thread notes that and wakes it to let the test finish.
class CSentCancelDialog : public CDialog
{
public:
    CSentCancelDialog() : CDialog(200) {}

    HANDLE m_hThread = nullptr;
    HANDLE m_hReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    volatile bool m_bLoopMissedTheEnd = false;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetTimer(100, 10);
        return TRUE;
    }
    // Sent once the modal loop runs, so the end arrives while it waits in GetMessage.
    void OnTimer(UINT_PTR nIdEvent)
    {
        KillTimer(nIdEvent);
        m_hThread = CreateThread(nullptr, 0, SendCancel, this, 0, nullptr);
    }
    static DWORD WINAPI SendCancel(void* pvDialog)
    {
        CSentCancelDialog* pDialog = static_cast<CSentCancelDialog*>(pvDialog);
        HWND hWnd = pDialog->m_hWnd;
        ::SendMessageA(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       LPARAM(GetDlgItem(hWnd, IDCANCEL)));
        if (WaitForSingleObject(pDialog->m_hReturned, 4000) == WAIT_TIMEOUT)
        {
            pDialog->m_bLoopMissedTheEnd = true;
            PostMessageA(hWnd, WM_NULL, 0, 0);
        }
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSentCancelDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Framework, EndDialogInsideASentMessageEndsTheLoop)
{
    CSentCancelDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    SetEvent(dialog.m_hReturned);
    ASSERT_NE(dialog.m_hThread, nullptr);
    WaitForSingleObject(dialog.m_hThread, INFINITE);
    CloseHandle(dialog.m_hThread);
    CloseHandle(dialog.m_hReturned);
    EXPECT_FALSE(dialog.m_bLoopMissedTheEnd);
}

TEST(Framework, MissingTemplateFailsDoModal)
{
    CDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
}
} // namespace
