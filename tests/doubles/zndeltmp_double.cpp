// Stands in for the temp-cleanup helper ZNDELTMP.EXE, which the bootstrapper only copies and never starts.
// If it is ever started, it appends "started" to the file named by ZN_DELTMP_RECORD, so a test can tell.
#include <windows.h>

int main()
{
    char szRecord[MAX_PATH] = {};
    DWORD cch = GetEnvironmentVariableA("ZN_DELTMP_RECORD", szRecord, MAX_PATH);
    if (cch > 0 && cch < MAX_PATH)
    {
        HANDLE hFile = CreateFileA(szRecord, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
        {
            DWORD cbWritten = 0;
            WriteFile(hFile, "started\n", 8, &cbWritten, nullptr);
            CloseHandle(hFile);
        }
    }
    return 0;
}
