// A small stand-in for the Windows class library: the application object, windows with message maps,
// modal dialogs from templates, and the two control wrappers the bootstrapper uses. Only what the
// bootstrapper needs is here, with the library's names and calling conventions.
#pragma once

#include <windows.h>
#include <commctrl.h>

class CWnd;

// ---- message maps -------------------------------------------------------------------------------------

// Each entry calls its handler through a small thunk made by the ON_ macro, which knows the handler's
// signature and turns its answer into the message result.
typedef LRESULT (*MessageThunk)(CWnd* pWnd, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry
{
    UINT nMessage;
    UINT nCode; // notification code for WM_COMMAND entries
    UINT nId;   // control id for WM_COMMAND entries
    MessageThunk pfnThunk;
};

struct MessageMap
{
    const MessageMap* pBaseMap;
    const MessageMapEntry* pEntries; // ends with an entry whose nMessage is 0
};

// clang-format off
#define DECLARE_MESSAGE_MAP()                                                                                  \
protected:                                                                                                     \
    static const MessageMap* GetThisMessageMap();                                                              \
    const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                 \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }                         \
    const MessageMap* theClass::GetThisMessageMap()                                                            \
    {                                                                                                          \
        typedef theClass ThisClass;                                                                            \
        typedef baseClass TheBaseClass;                                                                        \
        static const MessageMapEntry s_entries[] = {

#define END_MESSAGE_MAP()                                                                                      \
    {0, 0, 0, nullptr}                                                                                         \
    }                                                                                                          \
    ;                                                                                                          \
    static const MessageMap s_map = {TheBaseClass::GetThisMessageMap(), s_entries};                           \
    return &s_map;                                                                                             \
    }

#define ZN_THUNK(call) [](CWnd* pWnd, WPARAM wParam, LPARAM lParam) -> LRESULT {                              \
    (void)wParam;                                                                                              \
    (void)lParam;                                                                                              \
    ThisClass* pThis = static_cast<ThisClass*>(pWnd);                                                          \
    call;                                                                                                      \
}

#define ON_WM_PAINT() {WM_PAINT, 0, 0, ZN_THUNK(pThis->OnPaint(); return 0)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, ZN_THUNK(pThis->OnClose(); return 0)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, ZN_THUNK(pThis->OnTimer(UINT_PTR(wParam)); return 0)},
#define ON_WM_WINDOWPOSCHANGING()                                                                              \
    {WM_WINDOWPOSCHANGING, 0, 0,                                                                               \
     ZN_THUNK(pThis->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam)); return 0)},
#define ON_WM_HELPINFO()                                                                                       \
    {WM_HELP, 0, 0, ZN_THUNK(return LRESULT(pThis->OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam))))},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, ZN_THUNK(return LRESULT(pThis->OnQueryDragIcon()))},
#define ON_BN_CLICKED(id, memberFn) {WM_COMMAND, BN_CLICKED, id, ZN_THUNK(pThis->memberFn(); return 0)},
// clang-format on

// ---- windows ------------------------------------------------------------------------------------------

class CWnd
{
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    LRESULT SendMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageA(m_hWnd, nMessage, wParam, lParam);
    }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    UINT_PTR SetTimer(UINT_PTR nId, UINT nElapse) { return ::SetTimer(m_hWnd, nId, nElapse, nullptr); }
    BOOL KillTimer(UINT_PTR nId) { return ::KillTimer(m_hWnd, nId); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(RECT* pRect) const { ::GetClientRect(m_hWnd, pRect); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon)
    {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, LPARAM(hIcon)));
    }

    // Binds the wrapper to an existing window (a dialog control) without taking over its procedure.
    BOOL Attach(HWND hWnd);

    HWND m_hWnd = nullptr;

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
    virtual void PreSubclassWindow() {}
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
    // Routes a message through the message maps; false when no entry handled it.
    bool OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Default processing of the message being handled: a handler calls it to let the system do what it
    // would have done without the handler (a dialog leaves the message to the dialog manager).
    virtual LRESULT Default() { return 0; }

    friend class CWinApp;
};

class CStatic : public CWnd
{
};

class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, WPARAM(nLower), LPARAM(nUpper)); }
    int SetStep(int nStep) { return int(SendMessage(PBM_SETSTEP, WPARAM(nStep))); }
    int SetPos(int nPos) { return int(SendMessage(PBM_SETPOS, WPARAM(nPos))); }
    int GetPos() { return int(SendMessage(PBM_GETPOS)); }
    int StepIt() { return int(SendMessage(PBM_STEPIT)); }
};

class CDataExchange
{
public:
    explicit CDataExchange(CWnd* pDlgWnd) : m_pDlgWnd(pDlgWnd) {}
    CWnd* m_pDlgWnd;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd
{
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
    {
    }

    // Creates the dialog from its template and runs its own modal loop (PreTranslateMessage first, then
    // the dialog manager) until EndDialog. Returns the EndDialog result, or -1 when it could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

protected:
    virtual BOOL OnInitDialog();
    // Keyboard input for the dialog goes to the dialog manager (Tab, Space on a button, Enter).
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The extended style the window is created with, from the template's own. Styles such as a right-to-left
    // layout take full effect only when present at creation, so a dialog adds them here.
    virtual DWORD GetCreateExStyle(DWORD dwTemplateExStyle) { return dwTemplateExStyle; }
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Asks that the dialog manager process the current message after its handler returns.
    LRESULT Default() override
    {
        m_bDefaultRequested = true;
        return 0;
    }

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    HWND CreateFromTemplate(HINSTANCE hInstance, HWND hParent);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_bEndModal = false;
    int m_nModalResult = -1;
    bool m_bDefaultRequested = false;
};

// ---- the application ----------------------------------------------------------------------------------

class CWinApp
{
public:
    explicit CWinApp(const char* pszAppName = nullptr);
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    // Offers a message taken from the queue to the main window before it is dispatched; TRUE when taken.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Called when the queue is empty; lCount counts the calls since the last message. TRUE asks for more.
    virtual BOOL OnIdle(LONG lCount);
    // The message loop; the bootstrapper never enters it, but the framework keeps it for completeness.
    virtual int Run();

    const char* m_pszAppName;
    HINSTANCE m_hInstance = nullptr;
    char* m_lpCmdLine = nullptr; // the command-line tail, after the program name
    CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
// The framework's entry: hands the instance and the command-line tail to the one application object and
// runs it. Returns the process exit code.
int AfxWinMain(HINSTANCE hInstance, char* lpCmdLine);
