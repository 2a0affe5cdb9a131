// Seam: not filled in yet.
#include "handoff/RenameList.h"

BOOL PerformRenameOperation(const char*, BYTE) { return TRUE; }
