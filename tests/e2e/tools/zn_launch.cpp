// Starts a bootstrapper by its wide path (any folder name the system can give), optionally swapping the file
// at that path while the process is still suspended, waits for it and prints its full exit code.
//   zn_launch [--temp DIR] [--swap REPLACEMENT] PROGRAM
// --temp gives the program DIR as its temp folder (any name, wide).
// With --swap the program is started suspended, renamed to PROGRAM.orig, REPLACEMENT is copied to PROGRAM,
// and only then does the program run: whatever it reads by its own path afterwards is the replacement.
// Prints "swapped=1" (or "swapfailed=ERROR") and "exitcode=N". The program runs in a job that ends with us.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* pwszReplacement = nullptr;
    int iProgram = 1;
    for (; iProgram + 1 < argc; iProgram += 2)
    {
        if (wcscmp(argv[iProgram], L"--swap") == 0)
            pwszReplacement = argv[iProgram + 1];
        else if (wcscmp(argv[iProgram], L"--temp") == 0)
        {
            SetEnvironmentVariableW(L"TEMP", argv[iProgram + 1]);
            SetEnvironmentVariableW(L"TMP", argv[iProgram + 1]);
        }
        else
            break;
    }
    if (argc != iProgram + 1)
    {
        fprintf(stderr, "usage: zn_launch [--temp DIR] [--swap REPLACEMENT] PROGRAM\n");
        return 2;
    }
    std::wstring program = argv[iProgram];

    HANDLE hJob = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (hJob != nullptr)
        SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &si, &pi))
    {
        printf("startfailed=%lu\n", GetLastError());
        return 1;
    }
    if (hJob != nullptr)
        AssignProcessToJobObject(hJob, pi.hProcess);
    if (pwszReplacement != nullptr)
    {
        std::wstring original = program + L".orig";
        if (MoveFileExW(program.c_str(), original.c_str(), 0) &&
            CopyFileW(pwszReplacement, program.c_str(), TRUE))
            printf("swapped=1\n");
        else
            printf("swapfailed=%lu\n", GetLastError());
    }
    fflush(stdout);
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = 0;
    GetExitCodeProcess(pi.hProcess, &dwExitCode);
    printf("exitcode=%lu\n", dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
