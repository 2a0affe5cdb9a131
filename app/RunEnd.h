// How a run ends, and what each end means to whoever started it: the process exit code and the box, if any,
// that tells the user. Callers (scripts, deployment tools) rely on the codes: a code keeps its meaning once
// given, and no stop of the bootstrapper's own ends with 0, which reads as installed.
#pragma once

#include "env/StubHeader.h"
#include "ui/ExtractionSequence.h"

#include <cstddef>

constexpr unsigned kExitNoTempFolder = 127;
constexpr unsigned kExitNoFolderName = 128;
// The installer was not started or its exit code could not be read, or start-up stopped on an internal error.
constexpr unsigned kExitInstallerNotRun = 129;
constexpr unsigned kExitNoSpaceOrCopy = 130;
constexpr unsigned kExitCorruptPayload = 131;
// A file with a system library's name lies beside the executable and could not be moved aside.
constexpr unsigned kExitPlantedDll = 132;
// The system is refused: older than Windows 8, or Windows 8.1 without its required update
// (ERROR_OLD_WIN_VERSION, "requires a newer version of Windows").
constexpr unsigned kExitSystemRefused = 1150;
// The user cancelled (ERROR_INSTALL_USEREXIT, what deployment tools read as "cancelled by the user").
constexpr unsigned kExitCancelled = 1602;
// Every code the bootstrapper ends with of its own; any other code is the installer's, passed on whole. The
// README's exit-code table lists these, and the host tests hold the two together.
constexpr unsigned kOwnExitCodes[] = {kExitNoTempFolder,  kExitNoFolderName,   kExitInstallerNotRun,
                                      kExitNoSpaceOrCopy, kExitCorruptPayload, kExitPlantedDll,
                                      kExitSystemRefused, kExitCancelled};

enum class RunEnd
{
    InstallerDone,       // the installer ran and its exit code was read: that code is the run's
    Cancelled,           // the user cancelled, in the dialog or before its sequence began
    PlantedDll,          // a file of a guarded system library's name lies beside the executable and stayed
    ImageUnreadable,     // the executable's own path or file cannot be had
    ImageNotOurs,        // the file at the executable's path is not the one the process runs from
    NoTempFolder,        // no usable temp folder (nor a system one that can protect the working folder)
    LowSpace,            // less than 200 MiB free on the temp volume
    NoFolderName,        // no free working folder name
    FolderNotMade,       // the working folder could not be created or its real path not learnt
    SystemTooOld,        // older than Windows 8
    UpdateMissing,       // Windows 8.1 without KB2919355
    HeaderUnreadable,    // the stub header cannot be read
    PayloadShort,        // the executable is shorter than its stub header says
    PayloadNotStaged,    // the payload copy into the working folder failed
    PayloadDamaged,      // the payload or a nested archive that is there could not be fully unpacked
    RenameFailed,        // the rename list failed: nothing was started
    InstallerNotStarted, // the installer could not be started, or its exit code could not be read
    DialogEndedEarly,    // the dialog ended before its sequence began, other than by Cancel
};

enum class RunBox
{
    // The run ends without a box.
    None,
    // No owner, caption "Installer", the error icon, the row's text.
    Error,
    // The same, but in silent mode (exactly 1) nothing at all, not even the debug text.
    ErrorUnlessSilent,
    // The same box, mirrored for a right-to-left installation; its text is a string resource (the row's text
    // when the resource cannot be had).
    LayoutError,
    // The guard's "Security Warning", which names the file: the guard shows it itself, before it reports.
    GuardWarning,
};

struct RunEndRow
{
    RunEnd eEnd;
    bool bInstallersCode; // the run ends with the installer's exit code, not uExitCode
    unsigned uExitCode;
    RunBox eBox;
    unsigned uTextId;    // the string resource of a LayoutError box, else 0
    const char* pszText; // the box's text (the resource's built-in copy); null without a box of the run's own
};

// The whole table, one row per end in the order of RunEnd.
extern const RunEndRow kRunEndRows[];
extern const size_t kRunEndRowCount;

// The row of eEnd.
const RunEndRow& RunEndRowOf(RunEnd eEnd);
// The process exit code of eEnd; uInstallerCode is the installer's, passed on whole for InstallerDone.
unsigned ExitCodeOf(RunEnd eEnd, unsigned uInstallerCode);
// True when the end shows its own box (or its debug text in an unattended run) in the given install mode.
bool RunEndShowsBox(RunEnd eEnd, int nInstallMode);

// How the run ends once the dialog has ended: the sequence's outcome when it ran; otherwise the user's
// cancel, or a dialog that ended before it began (it could not be created, or a keystroke ended it before its
// timer).
RunEnd RunEndAfterDialog(bool bSequenceRan, SequenceOutcome outcome, bool bCancelled);

// Ends the process as the row of eEnd says: its box (only a debug text in an unattended run), then its exit
// code. The one place the process ends; nInstallMode is the stub header's mode where it has been read.
[[noreturn]] void EndRun(RunEnd eEnd, unsigned uInstallerCode = 0, int nInstallMode = kInstallStandard);
