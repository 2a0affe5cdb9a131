// The extraction sequence: the payload, the nested archives it may carry, then the hand-off steps, in a fixed
// order. Portable: the dialog supplies the steps through ExtractionSequenceHost.
#pragma once

#include "ui/ArchiveExtraction.h"

// How a run of the sequence ended. Cancelled, PayloadDamaged and RenameFailed have removed the working folder;
// after the others start-up empties it.
enum class SequenceOutcome
{
    InstallerFinished, // the installer ran; its exit code is the process's
    InstallerNotRun,   // the installer could not be started, or its exit code could not be read
    Cancelled,         // the user cancelled
    PayloadDamaged,    // zndata.arj, or a nested archive that is there, could not be fully unpacked: nothing
                       // was started
    RenameFailed,      // the rename list failed: nothing was started
};

class ExtractionSequenceHost
{
public:
    virtual ~ExtractionSequenceHost() = default;

    virtual int ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                                     const char* pszArchiveName, UnmovedMember eUnmoved) = 0;
    virtual bool FileExists(const char* pszPath) = 0;
    virtual void CreateFolder(const char* pszPath) = 0;
    virtual void DebugText(const char* pszText) = 0;
    virtual void PlaceCleanupHelper(const char* pszExtractFolder) = 0;
    virtual bool PerformRenameOperation() = 0;
    virtual bool InstallRedisPakg(const char* pszExtractFolder) = 0;
    // Starts the installer and waits for it; true when its exit code was stored.
    virtual bool CallTheInstaller(const char* pszExtractFolder) = 0;
    virtual void DeleteFolderTree(const char* pszFolder) = 0;
};

struct SequenceInput
{
    const char* pszArchiveFolder; // both end with a backslash
    const char* pszExtractFolder;
    int nSilentMode;              // the install mode as the stub header gave it
    const int* pnCancel;          // the dialog's cancel request, set while the queue is drained
};

SequenceOutcome RunExtractionSequence(ExtractionSequenceHost& host, const SequenceInput& input);

// The process exit code a run ends with; nInstallerExitCode is the installer's, stored by its launch.
int ExitCodeForOutcome(SequenceOutcome outcome, int nInstallerExitCode);
// The exit code once the dialog has ended: as the sequence left it when the sequence ran or the user
// cancelled before it; otherwise the dialog ended without starting anything (it could not be created, or a
// keystroke ended it before its timer), which is an installer not started.
int ExitCodeAfterDialog(bool bSequenceRan, bool bCancelled, int nExitCode);
// True when the outcome is told to the user with the extraction-error box (never in silent mode).
bool OutcomeShowsExtractionError(SequenceOutcome outcome, int nSilentMode);
