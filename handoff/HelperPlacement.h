// Placing the temp-cleanup helper ZNDELTMP.EXE beside the working folder.
#pragma once

#include <windows.h>

// Copies the helper from pszWorkFolder (ending with a backslash) into the folder above it, normally the
// user's temp folder. That folder is the user's, so whatever already lies there under the helper's name is
// removed as a name (a link is never followed, a hard link's other names are not touched) and the copy is
// written to a file created new; TRUE when the copy is complete.
BOOL MoveFileAndAddDelTmpExeEntryToRunOnce(const char* pszWorkFolder);
