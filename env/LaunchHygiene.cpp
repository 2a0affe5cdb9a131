// Seam: not filled in yet.
#include "env/LaunchHygiene.h"

void RemoveInstallerDebugger() {}
void RemoveInstallerCompatLayers() {}
