// Seam: not filled in yet; no installer is started.
#include "handoff/InstallerLaunch.h"

int g_nExitCode = 0;

BOOL CallTheInstaller(const char*, int, const char*, const char*) { return FALSE; }
