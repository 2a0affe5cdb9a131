// Removes what would redirect or alter the start of the installer setp.exe: a debugger registered for it
// and compatibility layers set for it.
#pragma once

void RemoveInstallerDebugger();
// Current user first, then the machine.
void RemoveInstallerCompatLayers();
