// Starts a program with the rest of our own command line, waits for it and prints its full 32-bit exit
// code as "exitcode=N" (the shell sees only the low eight bits of a Windows exit code).
//   zn_run [--temp DIR | --short-temp DIR] PROGRAM [ARGS...]
// --temp gives the program DIR as its temp folder; --short-temp gives it DIR's short form, as Windows sets TEMP
// for a user whose profile name holds a blank. ZN_RUN_TAIL, when set, is appended to the program's
// command line after one blank (a tail too long to pass through our own command line). The program runs in a job that ends with us, so a test
// that ends zn_run by its process id ends whatever it started too.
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
} // namespace

int main(int argc, char** argv)
{
    char* pszLine = SkipArgument(GetCommandLineA());
    if (argc >= 3 && (strcmp(argv[1], "--temp") == 0 || strcmp(argv[1], "--short-temp") == 0))
    {
        char szTemp[MAX_PATH];
        DWORD cch = strcmp(argv[1], "--temp") == 0 ? 0 : GetShortPathNameA(argv[2], szTemp, MAX_PATH);
        if (cch == 0 || cch >= MAX_PATH)
            lstrcpynA(szTemp, argv[2], MAX_PATH);
        SetEnvironmentVariableA("TEMP", szTemp);
        SetEnvironmentVariableA("TMP", szTemp);
        pszLine = SkipArgument(SkipArgument(pszLine));
    }
    if (*pszLine == 0)
    {
        fprintf(stderr, "usage: zn_run [--temp DIR | --short-temp DIR] PROGRAM [ARGS...]\n");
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
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, pszLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
    {
        printf("startfailed=%lu\n", GetLastError());
        return 1;
    }
    if (hJob != nullptr)
        AssignProcessToJobObject(hJob, pi.hProcess);
    ResumeThread(pi.hThread);
    fflush(stdout);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 0;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    printf("exitcode=%lu\n", dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
