// The extraction sequence: the payload, the nested archives it may carry, then the hand-off steps, in a fixed
// order. Portable: the dialog supplies the steps through ExtractionSequenceHost.
#pragma once

#include "ui/ArchiveExtraction.h"

// How a run of the sequence ended, as the dialog reports it to start-up. Cancelled, PayloadDamaged and
// RenameFailed have removed the working folder; after the others start-up empties it.
enum class SequenceOutcome
{
    InstallerFinished, // the installer ran and its exit code was read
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
    // Starts the installer and waits for it; true when its exit code was read (the host keeps it).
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
