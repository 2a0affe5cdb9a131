// Seam: not filled in yet; every update counts as installed.
#include "env/InstalledUpdates.h"

bool IsKBApplied(DWORD, const char* const* ppszIds, int nCount) { return ppszIds != nullptr && nCount > 0; }
