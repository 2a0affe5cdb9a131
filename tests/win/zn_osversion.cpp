// Prints what the version services report in this process, one "name=value" a line, so a test can compare
// them after changing the Windows version of the prefix (a process reads it when it starts).
#include "env/WindowsVersion.h"

#include <cstdio>

int main()
{
    OSVERSIONINFOEXW record;
    memset(&record, 0xCC, sizeof(record));
    bool bQueried = QueryOSVersionInfo(&record);
    printf("query=%d\nsize=%lu\nversion=%lu.%lu.%lu\nplatform=%lu\ntype=%u\n", bQueried ? 1 : 0,
           record.dwOSVersionInfoSize, record.dwMajorVersion, record.dwMinorVersion, record.dwBuildNumber,
           record.dwPlatformId, unsigned(record.wProductType));
    BYTE bFlag = 0xCC;
    bool bRan = IsAtLeastWindows8(&bFlag);
    printf("atleast8=%d,%u\ncode=%lu\nis64=%d\n", bRan ? 1 : 0, unsigned(bFlag), GetCurrentOSVersion(),
           Is64BitOS() ? 1 : 0);
    return 0;
}
