// The unpacking dialog: the bootstrapper's only window. Its one-shot timer runs the extraction sequence over
// the steps start-up hands it, unpacking each archive with its progress bar and its Cancel button, and the
// dialog then reports how the sequence ended; what that means for the user and the process is start-up's.
#pragma once

#include "framework/Framework.h"
#include "ui/ArchiveExtraction.h"
#include "ui/ExtractionSequence.h"
#include "ui/MemberPassAhead.h"

class CZNUnPackDlg : public CDialog
{
public:
    CZNUnPackDlg();
    ~CZNUnPackDlg() override = default;

    void SetFolders(const char* pszArchiveFolder, const char* pszExtractFolder);
    BOOL SetSilentMode(int nMode);
    // The sequence's steps, which unpack through the dialog's own ExtractFilesToFolder. Without them the
    // sequence starts nothing and the dialog reports an installer that did not run.
    void SetSequenceHost(ExtractionSequenceHost* pHost);
    // Members start-up began decoding before the dialog: the first archive unpacked takes them over, and
    // whatever that unpacking leaves of them is ended with it.
    void SetPassAhead(MemberPassAhead* pAhead);

    int m_bSilentMode = 0;
    int m_bCancel = 0;
    BYTE m_bIs64BitOS = 0;
    char m_szExtractFolder[MAX_PATH] = {};
    char m_szArchiveFolder[MAX_PATH] = {};
    CStatic m_wndStatusText;
    CProgressCtrl m_wndProgress;
    HICON m_hIcon = nullptr;
    BYTE m_bRtlLayout = 0;
    // Set when timer 100 has started the sequence: a dialog that ends without it has started nothing.
    bool m_bSequenceRan = false;
    // How the sequence ended, once it ran.
    SequenceOutcome m_eOutcome = SequenceOutcome::InstallerNotRun;

    // Unpacks pszArchiveFolder + pszArchiveName into pszDestFolder (ending with a backslash), one progress
    // step per member, draining the message queue before each. 101 when cancelled, 1 when every member
    // was extracted, 0 otherwise; a member that cannot be moved to its name counts as eUnmoved says.
    int ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                             const char* pszArchiveName, UnmovedMember eUnmoved);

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
    ExtractionSequenceHost* m_pSequenceHost = nullptr;
    MemberPassAhead* m_pPassAhead = nullptr;
};
