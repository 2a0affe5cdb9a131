// Every box a run shows goes through here. In an unattended run (silent mode, or no desktop a user can see)
// its text goes to the debug output instead, so the run goes on to its exit code without waiting for a
// click nobody can give.
#pragma once

#include <windows.h>

// Decided once per process from the install mode in the image's own header and the window station and
// session the process runs in; usable from static initialisation on.
bool RunShowsBoxes();
// MessageBoxA with no owner, or the caption and the text as one debug text; the box's result, or 0 when
// none was shown.
int ShowRunBoxA(const char* pszText, const char* pszCaption, UINT uType);
// The same for wide texts.
int ShowRunBoxW(const wchar_t* pszText, const wchar_t* pszCaption, UINT uType);
