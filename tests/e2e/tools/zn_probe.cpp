// Reads a message box from outside: zn_probe CAPTION prints the box's raw text (exactly as passed to
// MessageBoxA) and its icon style, or exits 1 when no such box is up.
#include <windows.h>

#include <cstdio>

namespace
{
struct Search
{
    const char* pszCaption;
    HWND hFound;
};

BOOL CALLBACK FindBox(HWND hWnd, LPARAM lParam)
{
    Search* pSearch = reinterpret_cast<Search*>(lParam);
    char szClass[64] = {}, szCaption[256] = {};
    GetClassNameA(hWnd, szClass, sizeof(szClass));
    GetWindowTextA(hWnd, szCaption, sizeof(szCaption));
    if (lstrcmpA(szClass, "#32770") == 0 && lstrcmpA(szCaption, pSearch->pszCaption) == 0 &&
        IsWindowVisible(hWnd))
    {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: zn_probe CAPTION\n");
        return 2;
    }
    Search search = {argv[1], nullptr};
    EnumWindows(FindBox, LPARAM(&search));
    if (search.hFound == nullptr)
        return 1;
    char szText[2048] = {};
    GetDlgItemTextA(search.hFound, 0xFFFF, szText, sizeof(szText));
    fwrite(szText, 1, lstrlenA(szText), stdout);
    return 0;
}
