// Guards the elevated process against look-alike system DLLs planted beside the executable.
#pragma once

#include <windows.h>

// Returns when the run may go on; otherwise warns (when it can) and ends the process with kExitPlantedDll.
void GuardAgainstDllPlanting();
// The guard's warning box; the box's result, or 0 when none was shown.
int ShowGuardWarning(const wchar_t* pszText, const wchar_t* pszCaption);
