// The rename and delete list mvlist.ini that the payload carries.
#pragma once

#include <windows.h>

// Applies the list in pszArchiveFolder (ending with a backslash), choosing the 64- or 32-bit sections.
BOOL PerformRenameOperation(const char* pszArchiveFolder, BYTE bIs64BitOS);
