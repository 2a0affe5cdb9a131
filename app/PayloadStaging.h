// Locating the appended payload through the stub header and copying it into the working folder. Both read
// the bootstrapper's own file through one handle, opened once and proven to be the running image, so the
// file cannot be swapped between the user's consent and the copy.
#pragma once

#include <windows.h>

enum class ImagePinResult
{
    Pinned,
    Unreadable,         // the path cannot be had, or the file cannot be opened
    NotTheRunningImage, // the file at the image's path is some other file
};

// Opens the executable the process was started from, sharing read only (no write, no delete, so it can be
// neither changed nor renamed while held), and proves that it is the file the process image was mapped
// from. On Pinned, *phImage holds the handle for the rest of the run.
ImagePinResult PinOwnImage(HANDLE* phImage);

// True when the open file hFile is the file that the module hModule was mapped from: the system is asked
// whether a view of the file and the module's image map the same file.
bool IsFileOfModule(HANDLE hFile, HMODULE hModule);
// The same asked by the mapped files' names, where the system lacks the direct question.
bool IsFileOfModuleByName(HANDLE hFile, HMODULE hModule);

// Reads the stub header through the pinned executable. Returns non-zero on success.
BOOL ReadStubHeader(HANDLE hExe, int* pnInstallMode, int* pnArchiveOffset, int* pnArchiveSize);

enum class PayloadCopyResult
{
    Copied,
    Failed,       // missing argument, a target that cannot be made, a short read or a short write
    FileTooShort, // the executable does not hold the payload the header describes
};

// The payload moves in chunks of this size through one static buffer: never held in memory whole, and
// large enough that a 100 MB payload takes some 100 reads and writes instead of 25,000 (under Wine each
// call costs a round trip: 4096-byte chunks made the copy twice as slow, 1 MB ones save some 15% on 64 KB).
constexpr unsigned kPayloadCopyChunk = 1024 * 1024;

// Copies the payload into workFolder + "zndata.arj" in kPayloadCopyChunk-byte chunks and a tail, and checks
// every read and write. What a failure means for the run is start-up's to say.
PayloadCopyResult CopyPayloadToFolder(HANDLE hExe, const char* workFolder, int nArchiveOffset,
                                      int nArchiveSize);
