// Seam: not filled in yet; the guard lets every run go on.
#include "env/DllGuard.h"

void GuardAgainstDllPlanting() {}
int ShowGuardWarning(const wchar_t*, const wchar_t*) { return 0; }
