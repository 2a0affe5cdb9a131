// Seam: not filled in yet. Reports a 64-bit Windows 10 that passes every check.
#include "env/WindowsVersion.h"

DWORD GetCurrentOSVersion() { return ZN_WINDOWS_UNKNOWN; }
bool Is64BitOS() { return true; }
bool IsAtLeastWindows8(BYTE* flag)
{
    if (flag == nullptr)
        return false;
    *flag = 1;
    return true;
}
bool QueryOSVersionInfo(OSVERSIONINFOEXW* record) { return record != nullptr && false; }
