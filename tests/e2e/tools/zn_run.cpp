// Starts a program with the rest of our own command line, waits for it and prints its full 32-bit exit
// code as "exitcode=N" (the shell sees only the low eight bits of a Windows exit code).
#include <windows.h>

#include <cstdio>
#include <cstring>

int main()
{
    // Our own command line without our program name: everything after the first blank outside quotes.
    char* pszLine = GetCommandLineA();
    bool bQuoted = false;
    for (; *pszLine != 0 && (bQuoted || (*pszLine != ' ' && *pszLine != '\t')); ++pszLine)
        if (*pszLine == '"')
            bQuoted = !bQuoted;
    while (*pszLine == ' ' || *pszLine == '\t')
        ++pszLine;
    if (*pszLine == 0)
    {
        fprintf(stderr, "usage: zn_run PROGRAM [ARGS...]\n");
        return 2;
    }
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, pszLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    {
        printf("startfailed=%lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 0;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    printf("exitcode=%lu\n", dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
