// Starts a program with the rest of our own command line, waits for it and prints its full 32-bit exit
// code as "exitcode=N" (the shell sees only the low eight bits of a Windows exit code).
//   zn_run [--temp DIR] PROGRAM [ARGS...]
// --temp gives the program DIR as its temp folder. ZN_RUN_TAIL, when set, is appended to the program's
// command line after one blank (a tail too long to pass through our own command line); so is the UTF-8 text
// of the file ZN_RUN_TAIL_FILE names (a tail outside the ANSI code page, whatever the locale Wine runs in).
// The command line is passed on wide. The program runs in a job that ends with us, so a test that ends
// zn_run by its process id ends whatever it started too.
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
} // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t* pszLine = SkipArgument(GetCommandLineW());
    if (argc >= 3 && wcscmp(argv[1], L"--temp") == 0)
    {
        SetEnvironmentVariableW(L"TEMP", argv[2]);
        SetEnvironmentVariableW(L"TMP", argv[2]);
        pszLine = SkipArgument(SkipArgument(pszLine));
    }
    if (*pszLine == 0)
    {
        fprintf(stderr, "usage: zn_run [--temp DIR] PROGRAM [ARGS...]\n");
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
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 0;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    printf("exitcode=%lu\n", dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
