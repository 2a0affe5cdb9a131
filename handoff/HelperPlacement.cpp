// Seam: not filled in yet.
#include "handoff/HelperPlacement.h"

BOOL MoveFileAndAddDelTmpExeEntryToRunOnce(const char*) { return FALSE; }
