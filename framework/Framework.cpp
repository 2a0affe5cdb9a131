/*
 * Runs the application object, its modal dialogs and their message dispatch on plain Win32 calls.
 * The CWinApp constructor records the object in s_pApp, so one must exist before AfxWinMain runs.
 * CDialog::DoModal creates the window and pumps messages; DialogProc finds the CDialog that
 * belongs to the window and offers its messages to OnWndMsg, which searches the message maps.
 * EndDialog records the result and wakes the loop, while destroying the window is left to DoModal.
 */
#include "framework/Framework.h"

#include <cstring>

namespace
{
CWinApp* s_pApp = nullptr;

} // namespace

// ---- CWnd ---------------------------------------------------------------------------------------------

const MessageMap* CWnd::GetThisMessageMap()
{
    static const MessageMapEntry s_entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap s_map = {nullptr, s_entries};
    return &s_map;
}

BOOL CWnd::Attach(HWND hWnd)
{
    if (hWnd == nullptr)
        return FALSE;
    m_hWnd = hWnd;
    return TRUE;
}

bool CWnd::OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The walk goes from the most derived class towards CWnd and stops at the first match, so a
    // derived entry hides a base entry for the same message.
    for (const MessageMap* pMap = GetMessageMap(); pMap != nullptr; pMap = pMap->pBaseMap)
    {
        for (const MessageMapEntry* pEntry = pMap->pEntries; pEntry->nMessage != 0; ++pEntry)
        {
            if (pEntry->nMessage != nMessage)
                continue;
            // WM_COMMAND carries the notification code in the high word and the control id in the
            // low one: 0x000003E9 is code 0 (BN_CLICKED) from control 1001.
            if (nMessage == WM_COMMAND && (pEntry->nCode != HIWORD(wParam) || pEntry->nId != LOWORD(wParam)))
                continue;
            *pResult = pEntry->pfnThunk(this, wParam, lParam);
            return true;
        }
    }
    return false;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd == nullptr)
        rControl.Attach(::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC));
}

// ---- CDialog ------------------------------------------------------------------------------------------

BOOL CDialog::OnInitDialog()
{
    CDataExchange dx(this);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (m_hWnd == nullptr || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST)
        return FALSE;
    return IsDialogMessageA(m_hWnd, pMsg);
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    // DoModal reads this flag before it fetches the next message, so the window still exists when
    // EndDialog returns and the calling handler can finish its work on it.
    m_bEndModal = true;
    // Wakes the modal loop: when this runs inside a sent message, GetMessage would otherwise keep waiting.
    if (m_hWnd != nullptr)
        PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    CDialog* pDlg = nullptr;
    if (nMessage == WM_INITDIALOG)
    {
        pDlg = reinterpret_cast<CDialog*>(lParam);
        // The handle is stored before the virtual calls below, which may need it while
        // CreateDialogIndirectParamA has not yet returned.
        pDlg->m_hWnd = hWnd;
        SetWindowLongPtrA(hWnd, DWLP_USER, LONG_PTR(pDlg));
        pDlg->PreSubclassWindow();
        return pDlg->OnInitDialog();
    }
    pDlg = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hWnd, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while DWLP_USER is still 0.
    if (pDlg == nullptr)
        return FALSE;

    LRESULT lResult = 0;
    pDlg->m_bDefaultRequested = false;
    if (pDlg->OnWndMsg(nMessage, wParam, lParam, &lResult))
    {
        // A handler that called Default() leaves the message to the dialog manager as well (WM_PAINT
        // must still be validated there, or it would be sent again forever).
        if (pDlg->m_bDefaultRequested)
            return FALSE;
        // The handler's answer goes back as the message result; TRUE tells the dialog manager it is taken.
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
        // WM_QUERYDRAGICON is one of the few messages whose answer a dialog procedure returns
        // directly instead of through DWLP_MSGRESULT.
        return nMessage == WM_QUERYDRAGICON ? INT_PTR(lResult) : TRUE;
    }
    // Reached only when no map entry took the click, so an ON_BN_CLICKED entry for IDOK or
    // IDCANCEL replaces the call to OnOK or OnCancel.
    if (nMessage == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
    {
        if (LOWORD(wParam) == IDOK)
        {
            pDlg->OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL)
        {
            pDlg->OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

HWND CDialog::CreateFromTemplate(HINSTANCE hInstance, HWND hParent)
{
    // The template is created from a copy, so its extended style can be set before the window exists.
    HRSRC hResource =
        FindResourceA(hInstance, MAKEINTRESOURCEA(m_nIDTemplate), MAKEINTRESOURCEA(5)); // RT_DIALOG
    HGLOBAL hLoaded = hResource ? LoadResource(hInstance, hResource) : nullptr;
    const BYTE* pbTemplate = hLoaded ? static_cast<const BYTE*>(LockResource(hLoaded)) : nullptr;
    DWORD cbTemplate = hResource ? SizeofResource(hInstance, hResource) : 0;
    // The minimum size keeps the accesses below inside the copy; the furthest is byte 11, the end
    // of an extended template's style.
    if (pbTemplate == nullptr || cbTemplate < 26)
        return nullptr;
    HGLOBAL hCopy = GlobalAlloc(GMEM_FIXED, cbTemplate);
    if (hCopy == nullptr)
        return nullptr;
    BYTE* pbCopy = static_cast<BYTE*>(hCopy);
    memcpy(pbCopy, pbTemplate, cbTemplate);
    // An extended template (version 1, signature 0xFFFF) keeps its extended style at byte 8; the classic
    // form at byte 4.
    const bool bExtended = pbCopy[0] == 1 && pbCopy[1] == 0 && pbCopy[2] == 0xFF && pbCopy[3] == 0xFF;
    BYTE* pbExStyle = pbCopy + (bExtended ? 8 : 4);
    DWORD dwExStyle;
    memcpy(&dwExStyle, pbExStyle, sizeof(dwExStyle));
    dwExStyle = GetCreateExStyle(dwExStyle);
    memcpy(pbExStyle, &dwExStyle, sizeof(dwExStyle));
    HWND hWnd = CreateDialogIndirectParamA(hInstance, reinterpret_cast<DLGTEMPLATE*>(pbCopy), hParent,
                                           DialogProc, LPARAM(this));
    GlobalFree(hCopy);
    return hWnd;
}

INT_PTR CDialog::DoModal()
{
    HINSTANCE hInstance = AfxGetApp() ? AfxGetApp()->m_hInstance : GetModuleHandleA(nullptr);
    HWND hParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // Both fields are reset before creation because OnInitDialog runs inside it and may already
    // call EndDialog; a later reset would lose that request.
    m_bEndModal = false;
    m_nModalResult = -1;
    HWND hWnd = CreateFromTemplate(hInstance, hParent);
    if (hWnd == nullptr)
        return -1;

    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; either ends the loop, and the result
    // stays -1 unless EndDialog has set it.
    while (!m_bEndModal && GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        if (PreTranslateMessage(&msg) || IsDialogMessageA(hWnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DestroyWindow(hWnd);
    m_hWnd = nullptr;
    return m_nModalResult;
}

// ---- CWinApp ------------------------------------------------------------------------------------------

CWinApp::CWinApp(const char* pszAppName) : m_pszAppName(pszAppName)
{
    s_pApp = this;
}

CWinApp* AfxGetApp()
{
    return s_pApp;
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg)
{
    return m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr && m_pMainWnd->PreTranslateMessage(pMsg);
}

BOOL CWinApp::OnIdle(LONG)
{
    return FALSE;
}

int CWinApp::Run()
{
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int AfxWinMain(HINSTANCE hInstance, char* lpCmdLine)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr)
        return -1;
    pApp->m_hInstance = hInstance;
    pApp->m_lpCmdLine = lpCmdLine;
    // A false InitInstance skips the message loop but still takes the exit code from ExitInstance,
    // which suits an application that does all its work in a modal dialog.
    if (!pApp->InitInstance())
        return pApp->ExitInstance();
    return pApp->Run();
}
