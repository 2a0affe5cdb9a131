// The registry view the bootstrapper reads. Windows keeps parts of HKLM\Software apart for 32-bit
// programs, and the shipped bootstrapper is one: it sees the 32-bit view without asking. Other builds ask
// for that view, so that every build reads and clears the same keys.
#pragma once

#include <windows.h>

#if defined(_WIN64)
constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kRegistryView = 0;
#endif
