// Which Windows this is: version facts from the system, their classification into version codes, the
// 64-bit test and the Windows-8-or-later test.
#pragma once

#include "env/WindowsVersionClassify.h"

#include <windows.h>

// The version code of the running system; gathers the facts afresh on every call.
DWORD GetCurrentOSVersion();
// True when the native processor architecture is a 64-bit one (also for a 32-bit process on 64-bit Windows).
bool Is64BitOS();
// True when the test ran; *flag receives 1 for Windows 6.2 or later, 0 otherwise. A null flag: false.
bool IsAtLeastWindows8(BYTE* flag);
// Fills all 284 bytes of *record; false for a null record or when no version service answers.
bool QueryOSVersionInfo(OSVERSIONINFOEXW* record);
