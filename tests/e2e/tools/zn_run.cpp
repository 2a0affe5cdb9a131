// Starts a program with the rest of our own command line, waits for it and prints its full 32-bit exit
// code as "exitcode=N" (the shell sees only the low eight bits of a Windows exit code).
//   zn_run [--temp DIR | --short-temp DIR] [--station NAME] [--watch] PROGRAM [ARGS...]
// --temp gives the program DIR as its temp folder; --short-temp gives it DIR's short form, as Windows sets TEMP
// for a user whose profile name holds a blank. --station starts it on the default desktop of a window
// station of that name, made here: one without WSF_VISIBLE, as a service's or a SYSTEM deployment's is.
// --watch polls, while it runs, for any visible top-level window of the program and prints "windowshown=0|1"
// and the caption of the first one seen as "window=CAPTION". ZN_RUN_TAIL, when set, is appended to the
// program's command line after one blank (a tail too long to pass through our own command line). The program
// runs in a job that ends with us, so a test that ends zn_run by its process id ends whatever it started too.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{
// Skips one argument of a command line (quotes respected) and the blanks after it.
char* SkipArgument(char* psz)
{
    bool bQuoted = false;
    for (; *psz != 0 && (bQuoted || (*psz != ' ' && *psz != '\t')); ++psz)
        if (*psz == '"')
            bQuoted = !bQuoted;
    while (*psz == ' ' || *psz == '\t')
        ++psz;
    return psz;
}
struct WindowWatch
{
    DWORD dwProcessId;
    HWND hShown;
    char szCaption[256];
};

BOOL CALLBACK FindShownWindow(HWND hWnd, LPARAM lParam)
{
    WindowWatch* pWatch = reinterpret_cast<WindowWatch*>(lParam);
    DWORD dwOwner = 0;
    GetWindowThreadProcessId(hWnd, &dwOwner);
    if (dwOwner != pWatch->dwProcessId || !IsWindowVisible(hWnd))
        return TRUE;
    pWatch->hShown = hWnd;
    GetWindowTextA(hWnd, pWatch->szCaption, sizeof(pWatch->szCaption));
    return FALSE;
}
} // namespace

int main(int argc, char** argv)
{
    char* pszLine = SkipArgument(GetCommandLineA());
    static char s_szDesktop[MAX_PATH];
    bool bWatch = false;
    for (int i = 1; i < argc && strncmp(argv[i], "--", 2) == 0; ++i)
    {
        if (strcmp(argv[i], "--watch") == 0)
        {
            bWatch = true;
            pszLine = SkipArgument(pszLine);
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (strcmp(argv[i], "--temp") == 0 || strcmp(argv[i], "--short-temp") == 0)
        {
            char szTemp[MAX_PATH];
            DWORD cch = strcmp(argv[i], "--temp") == 0 ? 0 : GetShortPathNameA(argv[i + 1], szTemp, MAX_PATH);
            if (cch == 0 || cch >= MAX_PATH)
                lstrcpynA(szTemp, argv[i + 1], MAX_PATH);
            SetEnvironmentVariableA("TEMP", szTemp);
            SetEnvironmentVariableA("TMP", szTemp);
        }
        else if (strcmp(argv[i], "--station") == 0)
        {
            if (CreateWindowStationA(argv[i + 1], 0, WINSTA_ALL_ACCESS, nullptr) == nullptr)
            {
                printf("stationfailed=%lu\n", GetLastError());
                return 1;
            }
            snprintf(s_szDesktop, sizeof(s_szDesktop), "%s\\Default", argv[i + 1]);
        }
        else
            break;
        pszLine = SkipArgument(SkipArgument(pszLine));
        ++i;
    }
    if (*pszLine == 0)
    {
        fprintf(stderr, "usage: zn_run [--temp DIR | --short-temp DIR] [--station NAME] [--watch] PROGRAM [ARGS...]\n");
        return 2;
    }

    static char s_szTail[32768];
    DWORD cchTail = GetEnvironmentVariableA("ZN_RUN_TAIL", s_szTail, sizeof(s_szTail));
    static char s_szLine[65536];
    if (cchTail > 0 && cchTail < sizeof(s_szTail))
    {
        snprintf(s_szLine, sizeof(s_szLine), "%s %s", pszLine, s_szTail);
        pszLine = s_szLine;
    }

    HANDLE hJob = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (hJob != nullptr)
        SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    if (s_szDesktop[0] != 0)
        si.lpDesktop = s_szDesktop;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, pszLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &pi))
    {
        printf("startfailed=%lu\n", GetLastError());
        return 1;
    }
    if (hJob != nullptr)
        AssignProcessToJobObject(hJob, pi.hProcess);
    ResumeThread(pi.hThread);
    fflush(stdout);
    WindowWatch watch = {pi.dwProcessId, nullptr, {}};
    if (bWatch)
    {
        // Every millisecond until it ends: a box that shows at all stays up until someone clicks it.
        while (WaitForSingleObject(pi.hProcess, 1) == WAIT_TIMEOUT)
            if (watch.hShown == nullptr)
                EnumWindows(FindShownWindow, LPARAM(&watch));
        printf("windowshown=%d\nwindow=%s\n", watch.hShown != nullptr ? 1 : 0, watch.szCaption);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 0;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    printf("exitcode=%lu\n", dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
