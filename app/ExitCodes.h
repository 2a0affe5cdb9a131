// Process exit codes and the texts of start-up's message boxes. Callers (scripts, deployment tools) rely on
// both, so they are kept exactly as they have always been.
#pragma once

constexpr unsigned kExitNoInstaller = 0; // also: the user cancelled, the system was refused
constexpr unsigned kExitNoTempFolder = 127;
constexpr unsigned kExitNoFolderName = 128;
// The installer was not started or its exit code could not be read, or start-up stopped on an internal error.
constexpr unsigned kExitInstallerNotRun = 129;
constexpr unsigned kExitNoSpaceOrCopy = 130;
constexpr unsigned kExitCorruptPayload = 131;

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
