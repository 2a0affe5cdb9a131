// The installed product's layout direction (setupcfg.dat), the layout-aware error box, and the product
// and executable folders.
#pragma once

#include <windows.h>

// The "Path" value of coreapp.exe's App Paths key, in UTF-8; false when absent or for a null buffer.
bool CFGetProductPath(char* pszOut, DWORD cbOut);
// The executable's own folder, ending with a backslash, in UTF-8; false for a null buffer or on failure.
bool CFGetModulePath(char* pszOut, DWORD cbOut);
// True when the installed product is laid out right to left.
bool IsRightToLeftLayout();
// Start-up's error box (caption "Installer", error icon), mirrored for right-to-left installations.
void ShowInstallerError(const char* pszText);
