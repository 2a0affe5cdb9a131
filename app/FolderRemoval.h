// Emptying and removing folders without ever following a link: every entry is opened as itself, deleted
// through its handle, and a link inside is removed as a link. One walker does it for both clean-ups of the
// run: the files of a folder (sub-folders stay) and a whole tree.
#pragma once

#include "env/BoundedPath.h"
#include "env/OwnedHandle.h"

#include <windows.h>

enum class RemovalDepth
{
    FilesOnly, // files and links directly inside; sub-folders are not entered and only lose their attributes
    WholeTree, // everything under the folder
};

// Removes what eDepth says from the folder at path (ending with a backslash), which the caller holds
// open as folder, then the folder itself once nothing is left in it. The folder's handle refuses deletes to
// everyone, us included, so it is closed just before the folder is removed; a folder that keeps something
// keeps its handle. With WholeTree it is removed only when everything under it went. True when the folder
// was removed.
bool EmptyAndRemoveFolder(const BoundedPath& path, OwnedHandle& folder, RemovalDepth eDepth);

// Deletes every file directly inside path, then removes path if that left it empty. Appends a backslash to
// the caller's buffer (at least 260 bytes) when path does not end with one. Links (any reparse point) are
// never followed: a link inside is removed as a link, and a path that is itself a link is left alone.
void CleanFolder(char* path);

// Removes everything under path (ending with a backslash) and then path itself. A link (any reparse point)
// inside is removed as a link, never followed; where the system cannot remove a link it stays, and so does
// the folder holding it. 1 when path is gone (or was never there), 0 when something could not be deleted
// (the rest stays), path is missing or path is itself a link or a file.
BOOL DeleteFolderTree(const char* path);
