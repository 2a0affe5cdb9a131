// A look-alike of a system library, as a planter would put it beside a library: when loaded, it appends
// "Lookalike<TAB>loaded" to the file named by ZN_LOGRELAY_RECORD, so the test sees it in the library's
// record.
#include <windows.h>

#include <cstdio>

extern "C" DWORD WINAPI LookalikeTime()
{
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason != DLL_PROCESS_ATTACH)
        return TRUE;
    char szPath[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA("ZN_LOGRELAY_RECORD", szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return TRUE;
    if (FILE* f = fopen(szPath, "ab"))
    {
        fputs("Lookalike\tloaded\n", f);
        fclose(f);
    }
    return TRUE;
}
