// Seam: not filled in yet.
#include "handoff/RuntimePrerequisite.h"

BOOL InstallRedisPakg(const char*) { return TRUE; }
