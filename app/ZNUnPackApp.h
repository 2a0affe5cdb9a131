// The application object: pins the executable and guards its folder while it is constructed, then checks the
// machine, makes the working folder, stages the payload and runs the unpacking dialog, and ends the run with
// how it went.
#pragma once

#include "app/PayloadStaging.h"
#include "app/WorkFolder.h"
#include "framework/Framework.h"

class CZNUnPackApp : public CWinApp
{
public:
    CZNUnPackApp();

    BOOL InitInstance() override;
    // Fills m_szZNPath, m_szParam and m_szTail from the command-line tail; 1 when the tail was parsed.
    int ParseCommandLine();

    // The hand-off values (/ZNPATH=, /PARAM=) in UTF-8, whole whatever their length; empty when not given.
    const char* m_szZNPath = "";
    const char* m_szParam = "";
    // The whole tail in the ANSI code page, for the parameter file; a character the code page lacks is its
    // default character ("?").
    const char* m_szTail = "";

private:
    // The executable this process runs from, pinned first of all, before the DLL planting guard: the
    // guard scans the folder it really lies in, and start-up reads the header and payload through it.
    ImagePinResult m_imagePin = ImagePinResult::Unreadable;
    HANDLE m_hImage = INVALID_HANDLE_VALUE;
    // The run's working folder, pinned from its creation to the end of the run.
    WorkFolder m_workFolder;

    // Makes the working folder under pszTempPath, under a name nobody else has taken, and holds it; its real
    // path, ending with a backslash, goes to pszWorkFolder. Ends the run when no folder can be made.
    void MakeWorkFolder(const char* pszTempPath, char* pszWorkFolder);
};
