#include "ui/ExtractionSequence.h"

#include "env/BoundedText.h"
#include "ui/ArchiveExtraction.h"

#include <cstring>

namespace
{
constexpr size_t kPathSize = 260;

// Folder, a backslash unless it ends with one, then the name; false when that does not fit.
bool JoinPath(const char* pszFolder, const char* pszName, char* pszOut)
{
    if (StringCchCopyA(pszOut, kPathSize, pszFolder) != 0)
        return false;
    size_t cch = strlen(pszOut);
    if ((cch == 0 || pszOut[cch - 1] != '\\') && StringCchCatA(pszOut, kPathSize, "\\") != 0)
        return false;
    return StringCchCatA(pszOut, kPathSize, pszName) == 0;
}

class Sequence
{
public:
    Sequence(ExtractionSequenceHost& host, const SequenceInput& input) : m_host(host), m_input(input) {}

    SequenceOutcome Run();

private:
    // One nested archive, with its texts for stopped and done. A nested archive that is there but could not
    // be fully unpacked (a damaged member, a full volume, a cut archive) stops the run as a damaged payload
    // does: the installer must never start beside a partial set. One that is not there is no error: most
    // payloads carry none of them. Returns true when the run stops, with *pOutcome saying why.
    bool ExtractNested(const char* pszDestFolder, const char* pszArchiveName, const char* pszStoppedText,
                       const char* pszDoneText, SequenceOutcome* pOutcome)
    {
        int nResult = m_host.ExtractFilesToFolder(m_input.pszArchiveFolder, pszDestFolder, pszArchiveName,
                                                  UnmovedMember::IsSkipped);
        if ((nResult & 0xFFFF) != kExtractDone)
        {
            char szArchive[kPathSize];
            bool bCancelled = (nResult & 0xFFFF) == kExtractCancelled;
            // A path that does not fit could not have been checked either: never taken for an absent archive.
            if (bCancelled || !JoinPath(m_input.pszArchiveFolder, pszArchiveName, szArchive) ||
                m_host.FileExists(szArchive))
            {
                m_host.DebugText(pszStoppedText);
                *pOutcome = bCancelled ? SequenceOutcome::Cancelled : SequenceOutcome::PayloadDamaged;
                return true;
            }
        }
        m_host.DebugText(pszDoneText);
        return false;
    }

    SequenceOutcome Stop(SequenceOutcome outcome)
    {
        m_host.DeleteFolderTree(m_input.pszArchiveFolder);
        return outcome;
    }

    ExtractionSequenceHost& m_host;
    const SequenceInput& m_input;
};

SequenceOutcome Sequence::Run()
{
    m_host.DebugText("Setup Downloader: ExtractFilesToFolder");
    int nResult = m_host.ExtractFilesToFolder(m_input.pszArchiveFolder, m_input.pszExtractFolder,
                                              "zndata.arj", UnmovedMember::FailsArchive);
    if ((nResult & 0xFFFF) != kExtractDone)
    {
        // Anything short of every member unpacked leaves a partial payload that must never be installed.
        m_host.DebugText("Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ");
        return Stop((nResult & 0xFFFF) == kExtractCancelled ? SequenceOutcome::Cancelled
                                                             : SequenceOutcome::PayloadDamaged);
    }

    if (m_input.nSilentMode == 0)
    {
        m_host.DebugText("Setup Downloader: Calling MoveFileAndAddDelTmpExeEntryToRunOnce(): FALSE == m_bSilentMode");
        m_host.PlaceCleanupHelper(m_input.pszExtractFolder);
    }

    SequenceOutcome outcome = SequenceOutcome::Cancelled;
    char szKmPath[kPathSize], szTorvDatPath[kPathSize], szTorvDatFolder[kPathSize];
    const bool bPathsFit = JoinPath(m_input.pszArchiveFolder, "KM.ARJ", szKmPath) &&
                           JoinPath(m_input.pszArchiveFolder, "TorvDat.ARJ", szTorvDatPath) &&
                           JoinPath(m_input.pszExtractFolder, "TorvDat\\", szTorvDatFolder);
    if (bPathsFit && m_host.FileExists(szKmPath) && m_host.FileExists(szTorvDatPath))
    {
        if (ExtractNested(m_input.pszExtractFolder, "KM.ARJ", "Setup Downloader: ExtractFilesToFolder() FAILED for KM.ARJ",
                          "Setup Downloader: ExtractFilesToFolder() SUCCESS for KM.ARJ", &outcome))
            return Stop(outcome);
        // The member extraction creates no folders, so TorvDat.ARJ needs its destination made first.
        m_host.CreateFolder(szTorvDatFolder);
        if (ExtractNested(szTorvDatFolder, "TorvDat.ARJ", "Setup Downloader: Failed ExtractFilesToFolder for TorvDat.ARJ",
                          "Setup Downloader: SUCCESS ExtractFilesToFolder for TorvDat.ARJ", &outcome))
            return Stop(outcome);
        if (ExtractNested(m_input.pszExtractFolder, "SETP.ARJ", "Setup Downloader: Failed ExtractFilesToFolder for SETP.ARJ",
                          "Setup Downloader: SUCCESS ExtractFilesToFolder for SETP.ARJ", &outcome))
            return Stop(outcome);
    }
    if (ExtractNested(m_input.pszExtractFolder, "BASE.ARJ", "Setup Downloader: Failed ExtractFilesToFolder for BASE.ARJ",
                      "Setup Downloader: SUCCESS ExtractFilesToFolder for BASE.ARJ", &outcome))
        return Stop(outcome);

    if (m_input.nSilentMode == 0)
    {
        m_host.DebugText("Setup Downloader: Calling MoveFileAndAddDelTmpExeEntryToRunOnce if m_bSilentMode = FALSE");
        m_host.PlaceCleanupHelper(m_input.pszExtractFolder);
    }

    m_host.DebugText("Setup Downloader: Calling PerformRenameOperation()");
    if (!m_host.PerformRenameOperation())
    {
        m_host.DebugText("Setup Downloader: PerformRenameOperation() failed.");
        return Stop(SequenceOutcome::RenameFailed);
    }

    if (*m_input.pnCancel != 0)
        return Stop(SequenceOutcome::Cancelled);

    m_host.DebugText("Setup Downloader: Calling InstallRedisPakg() with : ");
    m_host.DebugText(m_input.pszExtractFolder);
    if (!m_host.InstallRedisPakg(m_input.pszExtractFolder))
        m_host.DebugText("Setup Downloader: InstallRedisPakg() FAILED");

    m_host.DebugText("Setup Downloader: Calling CallTheInstaller()");
    return m_host.CallTheInstaller(m_input.pszExtractFolder) ? SequenceOutcome::InstallerFinished
                                                             : SequenceOutcome::InstallerNotRun;
}
} // namespace

SequenceOutcome RunExtractionSequence(ExtractionSequenceHost& host, const SequenceInput& input)
{
    return Sequence(host, input).Run();
}
