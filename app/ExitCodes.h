// Process exit codes and the texts of start-up's message boxes. Callers (scripts, deployment tools) rely on
// both: a code keeps its meaning once given, and no stop of the bootstrapper's own ends with 0, which reads
// as installed.
#pragma once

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

constexpr const char* kCaptionInstaller = "Installer";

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
