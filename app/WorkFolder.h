// The run's working folder: made under the user's temp folder (WorkFolderCreate), held pinned for the whole
// run by the object below, and removed at its end without following links (FolderRemoval).
#pragma once

#include "app/FolderRemoval.h"
#include "app/WorkFolderCreate.h"
#include "env/BoundedPath.h"
#include "env/OwnedHandle.h"

#include <windows.h>

// Owns the folder's pin and the path the pin really has. While the pin is held nobody can rename or delete
// the folder, nor put anything else under its name. The clean-ups close the pin themselves, just before they
// remove the folder and only once nothing is left inside; from then on (as after Release) the object holds
// nothing and its clean-ups leave that name alone: whatever is under it by now may be anybody's.
class WorkFolder
{
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Takes over the pin of a folder just created, under its real path ending with a backslash; a folder held
    // before is let go (it stays on disk). False, holding nothing, when the path does not fit or there is no
    // pin.
    bool Hold(const char* pathWithSlash, OwnedHandle pin);
    bool IsHeld() const { return m_pin.IsValid(); }
    // The held folder's path, ending with a backslash; empty when none is held.
    const char* Path() const { return IsHeld() ? m_path.Get() : ""; }
    // Closes the pin without removing anything: the folder stays on disk.
    void Release();

    // What the system says about the volume the held folder lies on; nothing known when none is held.
    VolumeFacts GetVolumeFacts() const;

    // Deletes the files directly inside the held folder (sub-folders stay), then removes the folder if that
    // left it empty.
    void Clean();
    // Removes everything under the held folder and the folder itself. TRUE when it is gone or none is held,
    // FALSE when something could not be deleted (the rest stays, and the folder stays pinned).
    BOOL Remove();

private:
    void ForgetPathOnceUnpinned();

    OwnedHandle m_pin;
    BoundedPath m_path;
};
