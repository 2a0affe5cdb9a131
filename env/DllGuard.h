// Guards the elevated process against look-alike system DLLs planted beside the executable.
#pragma once

#include <windows.h>

#include <cstddef>

// True when the run may go on; false when a file of a guarded name lies beside the executable and could not be
// moved aside: the guard has warned of it (when it could), and the run must end. hImage is the executable the
// process runs from, pinned; the folder scanned is the one it lies in. Without a pinned image nothing is
// scanned (start-up stops on that itself).
bool GuardAgainstDllPlanting(HANDLE hImage);

// Opens the folder the open file hImage really lies in, as the file system resolves it now, and puts its
// plain path (ending with a backslash, 1024 characters) into pszFolder. The handle refuses delete sharing,
// so the folder can be neither renamed nor removed while held. INVALID_HANDLE_VALUE when the folder cannot
// be told or opened, or the folder opened is not the image's.
HANDLE OpenImageFolder(HANDLE hImage, wchar_t* pszFolder);

enum class GuardScanResult
{
    Clean,     // every guarded name found was renamed away
    Refused,   // a guarded name is there and cannot be renamed: *piRefused is its index in kGuardedDlls
    Unguarded, // a path does not fit, or the system lacks the calls: the rest is not scanned
};

// Renames every file of a guarded name in the held folder hFolder (whose path is pszFolder) to the process
// id, an underscore and its name, in that folder: looked up and renamed relative to the handle, never by
// a path looked up again. Stops at the first one that cannot be renamed.
GuardScanResult ScanFolderForPlantedDlls(HANDLE hFolder, const wchar_t* pszFolder, bool bPrefixed,
                                         unsigned uProcessId, size_t* piRefused);
// The guard's warning box; the box's result, or 0 when none was shown.
int ShowGuardWarning(const wchar_t* pszText, const wchar_t* pszCaption);
