// What any program with a dialog pays under Wine before doing any work of its own: the window system's
// start-up (display driver, theming, common controls, fonts) and a dialog's creation. bench/bootstrapper.sh
// times it next to the bootstrapper, so that Wine's share of the bootstrapper's time can be told from its
// own.
//
//   dialog_baseline.exe           a dialog like the unpacking one, kept hidden as in silent mode, ended by a
//                                 1 ms timer
//   dialog_baseline.exe --bare    returns at once: the process start alone, with the same imports
#include <windows.h>

#include <commctrl.h>

#include <cstring>

namespace
{

INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMessage, WPARAM wParam, LPARAM lParam)
{
    switch (uMessage)
    {
    case WM_INITDIALOG:
        SetTimer(hWnd, 1, 1, nullptr);
        return TRUE;
    case WM_WINDOWPOSCHANGING:
        // Never shown, as the bootstrapper's dialog in silent mode.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~UINT(SWP_SHOWWINDOW);
        return FALSE;
    case WM_TIMER:
        KillTimer(hWnd, wParam);
        EndDialog(hWnd, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

// Appends a zero-terminated wide string to a dialog template.
WORD* PutText(WORD* pw, const wchar_t* pwsz)
{
    do
    {
        *pw++ = WORD(*pwsz);
    } while (*pwsz++ != 0);
    return pw;
}

// Appends one control: the item header, a predefined class by atom or a class name, and its text.
WORD* PutControl(WORD* pw, DWORD dwStyle, short x, short y, short cx, short cy, WORD wId,
                 const wchar_t* pwszClass, WORD wAtom, const wchar_t* pwszText)
{
    pw = reinterpret_cast<WORD*>((reinterpret_cast<ULONG_PTR>(pw) + 3) & ~ULONG_PTR(3)); // DWORD aligned
    DLGITEMTEMPLATE item = {};
    item.style = dwStyle | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = wId;
    memcpy(pw, &item, sizeof item);
    pw += sizeof item / sizeof(WORD);
    if (pwszClass != nullptr)
    {
        pw = PutText(pw, pwszClass);
    }
    else
    {
        *pw++ = 0xFFFF;
        *pw++ = wAtom;
    }
    pw = PutText(pw, pwszText);
    *pw++ = 0; // no creation data
    return pw;
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR pszCmdLine, int)
{
    if (strcmp(pszCmdLine, "--bare") == 0)
    {
        return 0;
    }
    InitCommonControls();
    // The unpacking dialog's frame, font and controls: a button, a static text, a progress bar and an icon.
    alignas(4) static WORD awTemplate[1024];
    DLGTEMPLATE dialog = {};
    dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    dialog.dwExtendedStyle = WS_EX_APPWINDOW;
    dialog.cdit = 4;
    dialog.cx = 248;
    dialog.cy = 55;
    memcpy(awTemplate, &dialog, sizeof dialog);
    WORD* pw = awTemplate + sizeof dialog / sizeof(WORD);
    *pw++ = 0; // no menu
    *pw++ = 0; // the standard dialog class
    pw = PutText(pw, L"Unpacking...");
    *pw++ = 8;
    pw = PutText(pw, L"MS Sans Serif");
    pw = PutControl(pw, BS_PUSHBUTTON | WS_TABSTOP, 191, 34, 50, 14, IDCANCEL, nullptr, 0x0080, L"&Cancel");
    pw = PutControl(pw, SS_LEFT | WS_GROUP, 40, 7, 200, 8, 1000, nullptr, 0x0082,
                    L"Extracting files for installation...");
    pw = PutControl(pw, WS_BORDER, 41, 17, 200, 11, 1001, PROGRESS_CLASSW, 0, L"Progress1");
    PutControl(pw, SS_ICON, 12, 8, 20, 20, 1002, nullptr, 0x0082, L"");
    INT_PTR nResult = DialogBoxIndirectParamW(hInstance, reinterpret_cast<DLGTEMPLATE*>(awTemplate), nullptr,
                                              DialogProc, 0);
    return nResult == IDOK ? 0 : 1; // the script checks that the dialog really ran
}
