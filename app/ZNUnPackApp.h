// The application object: start-up runs every step of a run in a fixed order and ends the process.
#pragma once

#include "framework/Framework.h"

// The installer's exit code, stored by the installer launch; the process ends with it.
extern int g_nExitCode;

class CZNUnPackApp : public CWinApp
{
public:
    CZNUnPackApp();

    BOOL InitInstance() override;

    char m_szZNPath[MAX_PATH];
    char m_szParam[MAX_PATH];

private:
    // Steps 5 to 7 of start-up: an unused name, created exclusively; the path ends with a backslash.
    void MakeWorkFolder(const char* pszTempPath, char* pszWorkFolder);
};
