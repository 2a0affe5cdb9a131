/*
 * Turns the way a run ended into its exit code and into whether an error box is due.
 * RunEndAfterDialog reduces what the dialog left behind to one RunEnd value; ExitCodeOf and
 * RunEndShowsBox look such a value up in kRunEndRows through RunEndRowOf. Code, box kind and text
 * of an end sit together in one row, so the answers for it agree. Nothing here shows a box or ends
 * the process, and the functions keep no state between calls.
 */
#include "app/RunEnd.h"

#include "ui/resources/resource.h"

namespace
{
constexpr const char* kTextInternalError =
    "Internal error occured.Installation cannot proceed further.\n\nAborting Installation";
constexpr const char* kTextNoTempFolder =
    "Could not get the Temp folder location.Installation cannot proceed further.\n\nAborting Installation";
constexpr const char* kTextNoDiskSpace =
    "Insufficient disk space for extraction.\nInstallation cannot proceed further.\nAborting Installation";
constexpr const char* kTextNoFolderName =
    "Could not get the Temp folder name.Installation cannot proceed further.\n\nAborting Installation";
constexpr const char* kTextCannotCreateFolder =
    "Cannot create folder for extracting installation files.\nInstallation cannot proceed further.\n"
    "Aborting Installation";
constexpr const char* kTextExtractionError =
    "Internal error occured while extracting files for installation.\n"
    "Installation cannot proceed further.\nAborting Installation";
constexpr const char* kTextCorruptFiles = "The Installation files seems to be corrupt.\nPlease contact your "
                                          "vendor.\nInstallation cannot proceed further";
constexpr const char* kTextOsNotSupported =
    "This setup is not applicable for Windows 7, Windows Server 2008 or previous versions.";
// String 136 as the resource holds it: U+2019 is 0x92 in the ANSI code page.
constexpr const char* kTextUpdateRequired = "Installation can\x92t be proceed, required Windows "
                                            "Updates.\r\nRetry after updating the system or contact "
                                            "to Norvane Technical Support.";
} // namespace

// clang-format off
const RunEndRow kRunEndRows[] = {
    {RunEnd::InstallerDone,       true,  0,                    RunBox::None,              0,                    nullptr},
    {RunEnd::Cancelled,           false, kExitCancelled,       RunBox::None,              0,                    nullptr},
    {RunEnd::PlantedDll,          false, kExitPlantedDll,      RunBox::GuardWarning,      0,                    nullptr},
    {RunEnd::ImageUnreadable,     false, kExitInstallerNotRun, RunBox::Error,             0,                    kTextInternalError},
    // Told as an unreadable header: the user can do nothing about either but download again.
    {RunEnd::ImageNotOurs,        false, kExitInstallerNotRun, RunBox::Error,             0,                    kTextExtractionError},
    {RunEnd::NoTempFolder,        false, kExitNoTempFolder,    RunBox::Error,             0,                    kTextNoTempFolder},
    {RunEnd::LowSpace,            false, kExitNoSpaceOrCopy,   RunBox::Error,             0,                    kTextNoDiskSpace},
    {RunEnd::NoFolderName,        false, kExitNoFolderName,    RunBox::Error,             0,                    kTextNoFolderName},
    {RunEnd::FolderNotMade,       false, kExitInstallerNotRun, RunBox::Error,             0,                    kTextCannotCreateFolder},
    {RunEnd::SystemTooOld,        false, kExitSystemRefused,   RunBox::LayoutError,       IDS_OS_NOT_SUPPORTED, kTextOsNotSupported},
    {RunEnd::UpdateMissing,       false, kExitSystemRefused,   RunBox::LayoutError,       IDS_UPDATE_REQUIRED,  kTextUpdateRequired},
    {RunEnd::HeaderUnreadable,    false, kExitInstallerNotRun, RunBox::Error,             0,                    kTextExtractionError},
    {RunEnd::PayloadShort,        false, kExitCorruptPayload,  RunBox::Error,             0,                    kTextCorruptFiles},
    {RunEnd::PayloadNotStaged,    false, kExitNoSpaceOrCopy,   RunBox::Error,             0,                    kTextExtractionError},
    {RunEnd::PayloadDamaged,      false, kExitNoSpaceOrCopy,   RunBox::ErrorUnlessSilent, 0,                    kTextExtractionError},
    {RunEnd::RenameFailed,        false, kExitInstallerNotRun, RunBox::None,              0,                    nullptr},
    {RunEnd::InstallerNotStarted, false, kExitInstallerNotRun, RunBox::None,              0,                    nullptr},
    {RunEnd::DialogEndedEarly,    false, kExitInstallerNotRun, RunBox::None,              0,                    nullptr},
};
// clang-format on
const size_t kRunEndRowCount = sizeof(kRunEndRows) / sizeof(kRunEndRows[0]);

// Searches the table by value, so the rows may stand in any order and the first match counts. The
// reference leads to static storage in both cases and stays valid after the call.
const RunEndRow& RunEndRowOf(RunEnd eEnd)
{
    for (size_t i = 0; i < kRunEndRowCount; ++i)
        if (kRunEndRows[i].eEnd == eEnd)
            return kRunEndRows[i];
    // Every end has its row (the host tests hold the table to the vocabulary); an unknown one is an installer
    // that was never run.
    static const RunEndRow s_unknown = {
        RunEnd::InstallerNotStarted, false, kExitInstallerNotRun, RunBox::None, 0, nullptr};
    return s_unknown;
}

unsigned ExitCodeOf(RunEnd eEnd, unsigned uInstallerCode)
{
    const RunEndRow& row = RunEndRowOf(eEnd);
    // Only the InstallerDone row has bInstallersCode set, so the 0 in its uExitCode is not what
    // callers get: an installer code of 5 comes back as 5. With Cancelled the same 5 is ignored
    // and the result is 1602.
    return row.bInstallersCode ? uInstallerCode : row.uExitCode;
}

bool RunEndShowsBox(RunEnd eEnd, int nInstallMode)
{
    // The mode matters for one box kind only; for the rest the row alone decides. LowSpace
    // therefore answers true in a silent run too.
    switch (RunEndRowOf(eEnd).eBox)
    {
    case RunBox::Error:
    case RunBox::LayoutError:
        return true;
    // Only PayloadDamaged has this kind: false when nInstallMode is kInstallSilent, true
    // otherwise. PayloadNotStaged has the same exit code and text, but its plain Error kind
    // answers true in every mode.
    case RunBox::ErrorUnlessSilent:
        return nInstallMode != kInstallSilent;
    // GuardWarning counts as no box here, so PlantedDll answers false although its row names a box
    // kind.
    case RunBox::None:
    case RunBox::GuardWarning:
        break;
    }
    return false;
}

RunEnd RunEndAfterDialog(bool bSequenceRan, SequenceOutcome outcome, bool bCancelled)
{
    // outcome is read only when the sequence ran, and bCancelled only when it did not. A cancel
    // flag passed along with InstallerFinished from a sequence that ran therefore still leads to
    // InstallerDone and the installer's own code.
    if (!bSequenceRan)
        return bCancelled ? RunEnd::Cancelled : RunEnd::DialogEndedEarly;
    switch (outcome)
    {
    case SequenceOutcome::InstallerFinished:
        return RunEnd::InstallerDone;
    case SequenceOutcome::Cancelled:
        return RunEnd::Cancelled;
    case SequenceOutcome::PayloadDamaged:
        return RunEnd::PayloadDamaged;
    case SequenceOutcome::RenameFailed:
        return RunEnd::RenameFailed;
    // Shares the return below with any value outside the list, so an unknown outcome ends as
    // InstallerNotStarted, exit code 129, and is not taken for success.
    case SequenceOutcome::InstallerNotRun:
        break;
    }
    return RunEnd::InstallerNotStarted;
}
