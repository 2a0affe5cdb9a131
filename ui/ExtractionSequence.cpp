#include "ui/ExtractionSequence.h"

#include "env/BoundedPath.h"
#include "env/BoundedText.h"
#include "ui/ArchiveExtraction.h"

#include <cstring>

namespace
{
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
            BoundedPath archive;
            bool bCancelled = (nResult & 0xFFFF) == kExtractCancelled;
            // A path that does not fit could not have been checked either: never taken for an absent archive.
            if (bCancelled || !archive.Set(m_input.pszArchiveFolder) || !archive.AppendName(pszArchiveName) ||
                m_host.FileExists(archive.Get()))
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
    BoundedPath kmPath, torvDatPath, torvDatFolder;
    const bool bPathsFit =
        kmPath.Set(m_input.pszArchiveFolder) && kmPath.AppendName("KM.ARJ") &&
        torvDatPath.Set(m_input.pszArchiveFolder) && torvDatPath.AppendName("TorvDat.ARJ") &&
        torvDatFolder.Set(m_input.pszExtractFolder) && torvDatFolder.AppendName("TorvDat\\");
    const char* pszTorvDatFolder = torvDatFolder.Get();
    if (bPathsFit && m_host.FileExists(kmPath.Get()) && m_host.FileExists(torvDatPath.Get()))
    {
        if (ExtractNested(m_input.pszExtractFolder, "KM.ARJ", "Setup Downloader: ExtractFilesToFolder() FAILED for KM.ARJ",
                          "Setup Downloader: ExtractFilesToFolder() SUCCESS for KM.ARJ", &outcome))
            return Stop(outcome);
        // The member extraction creates no folders, so TorvDat.ARJ needs its destination made first.
        m_host.CreateFolder(pszTorvDatFolder);
        if (ExtractNested(pszTorvDatFolder, "TorvDat.ARJ", "Setup Downloader: Failed ExtractFilesToFolder for TorvDat.ARJ",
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
