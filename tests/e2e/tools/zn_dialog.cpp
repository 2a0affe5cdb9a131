// Looks at the unpacking dialog of another process from inside the same Wine prefix.
//   zn_dialog info TIMEOUT_MS    waits until the dialog is visible and its bar has moved, then prints its
//   state
//                                and its controls
//   zn_dialog watch TIMEOUT_MS   polls every millisecond until the dialog has come and gone (or the time is
//                                up) and prints whether it existed and whether it was ever visible
//   zn_dialog cancel TIMEOUT_MS  waits for the dialog's bar to move, then clicks its Cancel button
//   zn_dialog enter TIMEOUT_MS   polls every millisecond for the dialog and, the moment it exists, posts an
//                                Enter key press where a typed one would go (the focus of the dialog's
//                                thread, else the dialog); prints the bar's position at that moment
// Exit code 1 when the dialog did not turn up in time.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
HWND FindDialog() { return FindWindowA(nullptr, "Unpacking..."); }

int ProgressPos(HWND hWnd)
{
    DWORD_PTR dwPos = 0;
    SendMessageTimeoutA(GetDlgItem(hWnd, 1001), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &dwPos);
    return int(dwPos);
}

// The dialog once it is visible and its extraction has begun (the bar has moved).
HWND WaitForVisibleDialog(DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        HWND hWnd = FindDialog();
        if (hWnd != nullptr && IsWindowVisible(hWnd) && ProgressPos(hWnd) > 0)
            return hWnd;
        if (GetTickCount() - dwStart > dwTimeoutMs)
            return nullptr;
        Sleep(1);
    }
}

BOOL CALLBACK PrintControl(HWND hWnd, LPARAM lParam)
{
    HWND hDialog = reinterpret_cast<HWND>(lParam);
    char szClass[64] = {}, szText[256] = {};
    GetClassNameA(hWnd, szClass, sizeof(szClass));
    GetWindowTextA(hWnd, szText, sizeof(szText));
    RECT rc;
    GetWindowRect(hWnd, &rc);
    // Client coordinates of the dialog; a mirrored dialog counts x from its right edge.
    MapWindowPoints(nullptr, hDialog, reinterpret_cast<POINT*>(&rc), 2);
    RECT rcScreen;
    GetWindowRect(hWnd, &rcScreen);
    printf("control id=%d class=%s text=%s style=0x%08lx exstyle=0x%08lx visible=%d client=%ld,%ld,%ld,%ld screen=%ld,%ld,%ld,%ld\n",
           GetDlgCtrlID(hWnd), szClass, szText, static_cast<unsigned long>(GetWindowLongA(hWnd, GWL_STYLE)),
           static_cast<unsigned long>(GetWindowLongA(hWnd, GWL_EXSTYLE)),
           IsWindowVisible(hWnd) ? 1 : 0, rc.left, rc.top, rc.right, rc.bottom, rcScreen.left, rcScreen.top,
           rcScreen.right, rcScreen.bottom);
    return TRUE;
}

int Info(DWORD dwTimeoutMs)
{
    HWND hWnd = WaitForVisibleDialog(dwTimeoutMs);
    if (hWnd == nullptr)
        return 1;
    char szCaption[256] = {}, szClass[64] = {};
    GetWindowTextA(hWnd, szCaption, sizeof(szCaption));
    GetClassNameA(hWnd, szClass, sizeof(szClass));
    RECT rc;
    GetWindowRect(hWnd, &rc);
    printf("caption=%s\nclass=%s\nvisible=%d\nstyle=0x%08lx\nexstyle=0x%08lx\nscreen=%ld,%ld,%ld,%ld\n", szCaption,
           szClass, IsWindowVisible(hWnd) ? 1 : 0, static_cast<unsigned long>(GetWindowLongA(hWnd, GWL_STYLE)),
           static_cast<unsigned long>(GetWindowLongA(hWnd, GWL_EXSTYLE)), rc.left, rc.top, rc.right, rc.bottom);
    HWND hIcon = GetDlgItem(hWnd, 1002);
    printf("icon=%d\n", hIcon != nullptr && SendMessageA(hIcon, STM_GETICON, 0, 0) != 0 ? 1 : 0);
    HWND hProgress = GetDlgItem(hWnd, 1001);
    DWORD_PTR dwPos = 0, dwHigh = 0;
    SendMessageTimeoutA(hProgress, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &dwPos);
    SendMessageTimeoutA(hProgress, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 5000, &dwHigh);
    printf("progress=%lu/%lu\n", static_cast<unsigned long>(dwPos), static_cast<unsigned long>(dwHigh));
    EnumChildWindows(hWnd, PrintControl, reinterpret_cast<LPARAM>(hWnd));
    return 0;
}

int Watch(DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    bool bFound = false, bVisible = false;
    unsigned long nPolls = 0;
    while (GetTickCount() - dwStart <= dwTimeoutMs)
    {
        HWND hWnd = FindDialog();
        if (hWnd != nullptr)
        {
            bFound = true;
            ++nPolls;
            if (IsWindowVisible(hWnd) || (GetWindowLongA(hWnd, GWL_STYLE) & WS_VISIBLE))
                bVisible = true;
        }
        else if (bFound)
            break; // it came and went
        Sleep(1);
    }
    printf("found=%d\nvisible=%d\npolls=%lu\n", bFound ? 1 : 0, bVisible ? 1 : 0, nPolls);
    return bFound ? 0 : 1;
}

int Cancel(DWORD dwTimeoutMs)
{
    HWND hWnd = WaitForVisibleDialog(dwTimeoutMs);
    if (hWnd == nullptr)
        return 1;
    DWORD_PTR dwResult = 0;
    // Handled when the dialog's thread next looks at its queue, between two members.
    SendMessageTimeoutA(GetDlgItem(hWnd, IDCANCEL), BM_CLICK, 0, 0, SMTO_NORMAL, 30000, &dwResult);
    printf("clicked\n");
    return 0;
}
int Enter(DWORD dwTimeoutMs)
{
    DWORD dwStart = GetTickCount();
    HWND hWnd = nullptr;
    while ((hWnd = FindDialog()) == nullptr)
    {
        if (GetTickCount() - dwStart > dwTimeoutMs)
            return 1;
        Sleep(1);
    }
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    HWND hTarget = hWnd;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hWnd, nullptr), &info) && info.hwndFocus != nullptr)
        hTarget = info.hwndFocus;
    PostMessageA(hTarget, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageA(hTarget, WM_KEYUP, VK_RETURN, 0xC01C0001);
    printf("posted progress=%d\n", ProgressPos(hWnd));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: zn_dialog info|watch|cancel|enter TIMEOUT_MS\n");
        return 2;
    }
    DWORD dwTimeoutMs = static_cast<DWORD>(strtoul(argv[2], nullptr, 10));
    if (strcmp(argv[1], "info") == 0)
        return Info(dwTimeoutMs);
    if (strcmp(argv[1], "watch") == 0)
        return Watch(dwTimeoutMs);
    if (strcmp(argv[1], "cancel") == 0)
        return Cancel(dwTimeoutMs);
    if (strcmp(argv[1], "enter") == 0)
        return Enter(dwTimeoutMs);
    return 2;
}
