// The unpacking dialog: the bootstrapper's only window. Its one-shot timer runs the extraction sequence and
// the hand-off to the installer; it carries the state those steps share.
#pragma once

#include "framework/Framework.h"
#include "ui/ArchiveExtraction.h"
#include "ui/ExtractionSequence.h"

class WorkFolder;

class CZNUnPackDlg : public CDialog
{
public:
    CZNUnPackDlg();
    ~CZNUnPackDlg() override = default;

    void SetFolders(const char* pszArchiveFolder, const char* pszExtractFolder);
    // The run's working folder, which the failure clean-up removes.
    void SetWorkFolder(WorkFolder* pWorkFolder) { m_pWorkFolder = pWorkFolder; }
    BOOL SetSilentMode(int nMode);
    // The application's hand-off values (/ZNPATH=, /PARAM=), read by the installer launch.
    void SetHandOffValues(const char* pszZNPath, const char* pszParam);

    int m_bSilentMode = 0;
    int m_bCancel = 0;
    BYTE m_bIs64BitOS = 0;
    char m_szExtractFolder[MAX_PATH] = {};
    char m_szArchiveFolder[MAX_PATH] = {};
    WorkFolder* m_pWorkFolder = nullptr;
    CStatic m_wndStatusText;
    CProgressCtrl m_wndProgress;
    HICON m_hIcon = nullptr;
    BYTE m_bRtlLayout = 0;
    const char* m_pszZNPath = "";
    const char* m_pszParam = "";
    // Set when timer 100 has started the sequence: a dialog that ends without it has started nothing.
    bool m_bSequenceRan = false;

    // Unpacks pszArchiveFolder + pszArchiveName into pszDestFolder (ending with a backslash), one progress
    // step per member, draining the message queue before each. 101 when cancelled, 1 when every member
    // was extracted, 0 otherwise; a member that cannot be moved to its name counts as eUnmoved says.
    int ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                             const char* pszArchiveName, UnmovedMember eUnmoved);

    // Hand-off steps of the sequence.
    BOOL PerformRenameOperation();
    BOOL InstallRedisPakg(const char* pszExtractFolder);
    BOOL CallTheInstaller(const char* pszExtractFolder);

protected:
    void PreSubclassWindow() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    DWORD GetCreateExStyle(DWORD dwTemplateExStyle) override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnWindowPosChanging(WINDOWPOS* pPos);
    void OnTimer(UINT_PTR nIdEvent);
    void OnClose();
    BOOL OnHelpInfo(HELPINFO* pInfo);
    void OnBnClickedCancel();

    DECLARE_MESSAGE_MAP()

private:
    // What the sequence's outcome means for the user and the process exit code.
    void FinishRun(SequenceOutcome outcome);
};
