// The installed product's layout direction (setupcfg.dat), the layout-aware error box, and the product
// and executable folders.
#pragma once

#include "env/SetupConfig.h"

#include <windows.h>

// The "Path" value of coreapp.exe's App Paths key, in UTF-8, used as stored (no backslash added); when it
// names the executable's own folder, that folder's spelling is returned. False when absent, when it does
// not fit cbOut bytes, or for a null buffer.
bool CFGetProductPath(char* pszOut, DWORD cbOut);
// The executable's own folder, ending with a backslash, in UTF-8; false for a null buffer or on failure.
bool CFGetModulePath(char* pszOut, DWORD cbOut);
// Reads setupcfg.dat at pszPath (UTF-8, as the two folder helpers give it) into *pRecord. The checksum is
// checked once per process, until it first matches. *pdwError is 0, or the system's error code of a failed
// open, read or seek; a checksum mismatch fails with 0.
bool ReadSetupCfgInfo(const char* pszPath, SetupConfigRecord* pRecord, DWORD* pdwError);
// True when the installed product is laid out right to left.
bool IsRightToLeftLayout();
// The message box type of ShowInstallerError: the error icon, plus right-to-left reading and right
// alignment for a right-to-left installation.
UINT InstallerErrorBoxType();
// Start-up's error box (caption "Installer", error icon), mirrored for right-to-left installations.
void ShowInstallerError(const char* pszText);
