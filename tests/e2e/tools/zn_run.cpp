// Starts a program with the rest of our own command line, waits for it and prints its full 32-bit exit
// code as "exitcode=N" (the shell sees only the low eight bits of a Windows exit code).
//   zn_run [--temp DIR | --short-temp DIR] [--station NAME] [--watch] PROGRAM [ARGS...]
// --temp gives the program DIR as its temp folder; --short-temp gives it DIR's short form, as Windows sets
// TEMP for a user whose profile name holds a blank. --station starts it on the default desktop of a window
// station of that name, made here: one without WSF_VISIBLE, as a service's or a SYSTEM deployment's is.
// --watch polls, while it runs, for any visible top-level window of the program and prints "windowshown=0|1"
// and the caption of the first one seen as "window=CAPTION". ZN_RUN_TAIL, when set, is appended to the
// program's command line after one blank (a tail too long to pass through our own command line); so is the
// UTF-8 text of the file ZN_RUN_TAIL_FILE names (a tail outside the ANSI code page, whatever the locale Wine
// runs in). The command line is passed on wide. The program runs in a job that ends with us, so a test that
// ends zn_run by its process id ends whatever it started too.
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
// Skips one argument of a command line (quotes respected) and the blanks after it.
wchar_t* SkipArgument(wchar_t* psz)
{
    bool bQuoted = false;
    for (; *psz != 0 && (bQuoted || (*psz != L' ' && *psz != L'\t')); ++psz)
        if (*psz == L'"')
            bQuoted = !bQuoted;
    while (*psz == L' ' || *psz == L'\t')
        ++psz;
    return psz;
}

std::wstring Variable(const wchar_t* pszName)
{
    static wchar_t s_sz[32768];
    DWORD cch = GetEnvironmentVariableW(pszName, s_sz, 32768);
    return cch > 0 && cch < 32768 ? std::wstring(s_sz, cch) : std::wstring();
}

std::wstring Utf8FileText(const std::wstring& path)
{
    std::string bytes;
    if (FILE* f = _wfopen(path.c_str(), L"rb"))
    {
        char sz[4096];
        size_t cb;
        while ((cb = fread(sz, 1, sizeof(sz), f)) > 0)
            bytes.append(sz, cb);
        fclose(f);
    }
    std::wstring text(bytes.size(), L'\0');
    int cch = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), &text[0], int(text.size()));
    text.resize(cch > 0 ? size_t(cch) : 0);
    return text;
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

int wmain(int argc, wchar_t** argv)
{
    wchar_t* pszLine = SkipArgument(GetCommandLineW());
    static wchar_t s_szDesktop[MAX_PATH];
    bool bWatch = false;
    for (int i = 1; i < argc && wcsncmp(argv[i], L"--", 2) == 0; ++i)
    {
        if (wcscmp(argv[i], L"--watch") == 0)
        {
            bWatch = true;
            pszLine = SkipArgument(pszLine);
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (wcscmp(argv[i], L"--temp") == 0 || wcscmp(argv[i], L"--short-temp") == 0)
        {
            wchar_t szTemp[MAX_PATH];
            DWORD cch =
                wcscmp(argv[i], L"--temp") == 0 ? 0 : GetShortPathNameW(argv[i + 1], szTemp, MAX_PATH);
            if (cch == 0 || cch >= MAX_PATH)
                lstrcpynW(szTemp, argv[i + 1], MAX_PATH);
            SetEnvironmentVariableW(L"TEMP", szTemp);
            SetEnvironmentVariableW(L"TMP", szTemp);
        }
        else if (wcscmp(argv[i], L"--station") == 0)
        {
            if (CreateWindowStationW(argv[i + 1], 0, WINSTA_ALL_ACCESS, nullptr) == nullptr)
            {
                printf("stationfailed=%lu\n", GetLastError());
                return 1;
            }
            _snwprintf(s_szDesktop, MAX_PATH - 1, L"%ls\\Default", argv[i + 1]);
        }
        else
            break;
        pszLine = SkipArgument(SkipArgument(pszLine));
        ++i;
    }
    if (*pszLine == 0)
    {
        fprintf(
            stderr,
            "usage: zn_run [--temp DIR | --short-temp DIR] [--station NAME] [--watch] PROGRAM [ARGS...]\n");
        return 2;
    }

    std::wstring line = pszLine;
    std::wstring tail = Variable(L"ZN_RUN_TAIL");
    if (!tail.empty())
        line += L" " + tail;
    std::wstring tailFile = Variable(L"ZN_RUN_TAIL_FILE");
    if (!tailFile.empty())
        line += L" " + Utf8FileText(tailFile);

    HANDLE hJob = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (hJob != nullptr)
        SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (s_szDesktop[0] != 0)
        si.lpDesktop = s_szDesktop;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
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
