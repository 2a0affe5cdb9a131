// Placing the temp-cleanup helper ZNDELTMP.EXE beside the working folder.
#pragma once

#include <windows.h>

// Copies the helper from pszWorkFolder (ending with a backslash) into the temp folder above it.
BOOL MoveFileAndAddDelTmpExeEntryToRunOnce(const char* pszWorkFolder);
