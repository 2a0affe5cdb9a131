// Making the per-run working folder under the user's temp folder: the free-space check, the name choice and
// the folder's exclusive creation (protected when elevated), opened and pinned in the same step.
#pragma once

#include "app/WorkFolderName.h"
#include "app/WorkVolume.h"
#include "env/OwnedHandle.h"

#include <windows.h>

// Non-zero when the volume of tempPath has at least 200 MiB available to the caller.
BOOL HasEnoughDiskSpace(const char* tempPath);

// Non-zero once nameOut (260 bytes) holds a folder name that does not exist under tempPath. Successive calls
// in one process draw successive names; 0 when an argument is missing or no free name turned up within
// a bounded number of draws.
BOOL MakeWorkFolderName(const char* tempPath, char* nameOut);
// The same over a caller's generator (tests start it from a known seed).
BOOL MakeWorkFolderNameFrom(CrtRandom& random, const char* tempPath, char* nameOut);

enum class FolderCreateResult
{
    Created,
    NameTaken, // something appeared under that name first: draw another name, never reuse it
    Failed,
};

// The security given to the working folder of an elevated run: full control for Administrators and SYSTEM,
// read and execute for the user running us, inherited by everything unpacked into it, and nothing
// inherited from the temp folder above it (which the user controls); owned by Administrators.
struct ProtectedFolderSecurity
{
    BYTE abAdmins[SECURITY_MAX_SID_SIZE];
    BYTE abSystem[SECURITY_MAX_SID_SIZE];
    BYTE abUser[SECURITY_MAX_SID_SIZE];
    BYTE abAcl[1024];
    SECURITY_DESCRIPTOR sd;

    bool Build();
};

// Creates the folder exclusively and opens it in the same step, so there is no moment at which another
// process could rename it and put something else under its name. With bProtect, the folder gets an explicit,
// non-inherited DACL that its files inherit: full control for Administrators and SYSTEM, read and execute
// for the user running us. On Created, *pPin (when given) holds the folder pinned: opened without delete
// sharing, so it can be neither renamed nor deleted by anyone while the handle is held, and checked to be a
// plain directory with the owner it was given. Without pPin the folder is created and left unpinned.
FolderCreateResult CreateWorkFolder(const char* path, bool bProtect, OwnedHandle* pPin = nullptr);

// A wide path as an 8-bit one the rest of the run can use, into a 260-byte buffer: as it stands when every
// character has its exact counterpart in the ANSI code page, else its short form. False when neither exists.
bool ToUsablePath(const WCHAR* pwszPath, char* pszOut);

// The path an opened folder really has, whatever links or junctions the name it was opened by went through,
// as a usable 8-bit path (above) without a trailing backslash: its short form where the volume keeps short
// names and that form leads to the same folder, else the long form. False when the system cannot tell it.
bool GetRealFolderPath(HANDLE hFolder, char* pszOut);

// What the system says about the volume hFile lies on, asked through the handle itself: its kind and
// whether its file system keeps access lists.
VolumeFacts GetVolumeFacts(HANDLE hFile);
// The system's temp folder (%SystemRoot%\Temp\) as a usable 8-bit path ending with a backslash, into a
// 260-byte buffer; its length, 0 when it cannot be had.
DWORD GetSystemTempPath(char* pszOut);

// True when the process runs with an elevated token.
bool IsProcessElevated();
