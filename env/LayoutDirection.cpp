// Seam: not filled in yet; always left to right.
#include "env/LayoutDirection.h"

bool CFGetProductPath(char*, DWORD) { return false; }
bool CFGetModulePath(char*, DWORD) { return false; }
bool IsRightToLeftLayout() { return false; }
void ShowInstallerError(const char* pszText) { MessageBoxA(nullptr, pszText, "Installer", MB_ICONERROR); }
