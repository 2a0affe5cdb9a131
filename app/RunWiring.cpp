/*
 * Turns the sequence's calls into calls on the dialog, the held WorkFolder and free functions,
 * adding the run's own values such as the archive folder, silent mode and command-line strings.
 * The installer's exit code stays in the object for start-up to read afterwards.
 */
#include "app/RunWiring.h"

#include "app/WorkFolder.h"
#include "env/BoundedPath.h"
#include "handoff/HelperPlacement.h"
#include "handoff/InstallerLaunch.h"
#include "handoff/RenameList.h"
#include "handoff/RuntimePrerequisite.h"
#include "ui/ZNUnPackDlg.h"

#include <io.h>

namespace
{
// The runtime step's log records name the unpacking dialog's source file, whose step it is to readers of
// the log.
constexpr const char* kRuntimeStepSource = "ui/ZNUnPackDlg.cpp";
} // namespace

// Only references and bare pointers are kept, so the dialog, the folder and both strings must
// outlive this object.
DialogSequenceHost::DialogSequenceHost(CZNUnPackDlg& dlg, WorkFolder& workFolder, const char* pszZNPath,
                                       const char* pszParam)
    : m_dlg(dlg), m_workFolder(workFolder), m_pszZNPath(pszZNPath), m_pszParam(pszParam)
{
}

int DialogSequenceHost::ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                                             const char* pszArchiveName, UnmovedMember eUnmoved)
{
    return m_dlg.ExtractFilesToFolder(pszArchiveFolder, pszDestFolder, pszArchiveName, eUnmoved);
}

// Mode 0 tests existence alone, so a directory counts too.
bool DialogSequenceHost::FileExists(const char* pszPath) { return _access(pszPath, 0) == 0; }

// Nothing is reported back: a path that does not fit is skipped, and a folder that already exists
// stays as it is.
void DialogSequenceHost::CreateFolder(const char* pszPath)
{
    BoundedPath folder;
    if (!folder.Set(pszPath))
        return;
    folder.DropTrailingSeparator();
    CreateDirectoryA(folder.Get(), nullptr);
}

void DialogSequenceHost::DebugText(const char* pszText) { OutputDebugStringA(pszText); }

void DialogSequenceHost::PlaceCleanupHelper(const char* pszExtractFolder)
{
    MoveFileAndAddDelTmpExeEntryToRunOnce(pszExtractFolder);
}

bool DialogSequenceHost::PerformRenameOperation()
{
    // The leading :: is needed: inside the class the plain name finds this member, not the free
    // function.
    return ::PerformRenameOperation(m_dlg.m_szArchiveFolder, m_dlg.m_bIs64BitOS) != FALSE;
}

bool DialogSequenceHost::InstallRedisPakg(const char* pszExtractFolder)
{
    return ::InstallRedisPakg(pszExtractFolder, kRuntimeStepSource) != FALSE;
}

bool DialogSequenceHost::CallTheInstaller(const char* pszExtractFolder)
{
    // Fills m_dwInstallerCode through the pointer, which InstallerExitCode later returns.
    return ::CallTheInstaller(pszExtractFolder, m_dlg.m_bSilentMode, m_pszZNPath, m_pszParam,
                              &m_dwInstallerCode, m_dlg.GetSafeHwnd()) != FALSE;
}

void DialogSequenceHost::DeleteFolderTree(const char* /*pszFolder*/)
{
    // The run's own folder is held pinned: only its owner can remove it.
    m_workFolder.Remove();
}
