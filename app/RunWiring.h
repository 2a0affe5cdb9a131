// The steps of the unpacking dialog's sequence as this run takes them: the dialog unpacks each archive, the
// working folder's clean-up and the hand-off modules do the rest. Start-up makes one for its dialog and reads
// the installer's exit code from it once the dialog has ended.
#pragma once

#include "ui/ExtractionSequence.h"

#include <windows.h>

class CZNUnPackDlg;
class WorkFolder;

class DialogSequenceHost : public ExtractionSequenceHost
{
public:
    // workFolder is the run's held folder, which the failure clean-up removes; pszZNPath and pszParam are the
    // hand-off values of the command line (UTF-8), for the installer's.
    DialogSequenceHost(CZNUnPackDlg& dlg, WorkFolder& workFolder, const char* pszZNPath, const char* pszParam);

    int ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                             const char* pszArchiveName, UnmovedMember eUnmoved) override;
    bool FileExists(const char* pszPath) override;
    void CreateFolder(const char* pszPath) override;
    void DebugText(const char* pszText) override;
    void PlaceCleanupHelper(const char* pszExtractFolder) override;
    bool PerformRenameOperation() override;
    bool InstallRedisPakg(const char* pszExtractFolder) override;
    bool CallTheInstaller(const char* pszExtractFolder) override;
    void DeleteFolderTree(const char* pszFolder) override;

    // The installer's exit code, once CallTheInstaller has read it; 0 before.
    DWORD InstallerExitCode() const { return m_dwInstallerCode; }

private:
    CZNUnPackDlg& m_dlg;
    WorkFolder& m_workFolder;
    const char* m_pszZNPath;
    const char* m_pszParam;
    DWORD m_dwInstallerCode = 0;
};
