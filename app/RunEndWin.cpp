#include "app/RunEnd.h"

#include "env/BoundedText.h"
#include "env/LayoutDirection.h"
#include "env/Unattended.h"

#include <windows.h>

namespace
{
constexpr const char* kCaptionInstaller = "Installer";

// A string resource into a 260-byte buffer; the built-in copy when the resource is missing, empty or too
// long.
void LoadResourceText(UINT uId, const char* pszBuiltIn, char* pszOut)
{
    int cch = LoadStringA(GetModuleHandleA(nullptr), uId, pszOut, MAX_PATH);
    if (cch <= 0 || cch >= MAX_PATH)
        StringCchCopyA(pszOut, MAX_PATH, pszBuiltIn);
}
} // namespace

void EndRun(RunEnd eEnd, unsigned uInstallerCode, int nInstallMode)
{
    const RunEndRow& row = RunEndRowOf(eEnd);
    if (RunEndShowsBox(eEnd, nInstallMode))
    {
        if (row.eBox == RunBox::LayoutError)
        {
            char szMessage[MAX_PATH] = {};
            LoadResourceText(row.uTextId, row.pszText, szMessage);
            ShowInstallerError(szMessage);
        }
        else
        {
            ShowRunBoxA(row.pszText, kCaptionInstaller, MB_ICONERROR);
        }
    }
    // Every end of the run comes through here: nothing is left to the framework's shutdown.
    ExitProcess(ExitCodeOf(eEnd, uInstallerCode));
}
