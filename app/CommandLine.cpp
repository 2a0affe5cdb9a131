// Seam: not filled in yet.
#include "app/CommandLine.h"

#include "app/ZNUnPackApp.h"

int CZNUnPackApp::ParseCommandLine() { return 0; }
void WriteParameterFile(const char*, const char*) {}
