// Locating the appended payload through the stub header and copying it into the working folder.
#pragma once

#include <windows.h>

// Reads the stub header from the executable's own file. Returns non-zero on success.
BOOL ReadStubHeader(const char* exePath, int* pnInstallMode, int* pnArchiveOffset, int* pnArchiveSize);

enum class PayloadCopyResult
{
    Copied,
    Failed,       // missing argument, a file that cannot be opened, a short read or a short write
    FileTooShort, // the executable does not hold the payload the header describes
};

// The copy itself, without the user-facing consequences: copies the payload into
// workFolder + "zndata.arj" in 4096-byte chunks and checks every read and write.
PayloadCopyResult CopyPayloadToFolder(const char* exePath, const char* workFolder, int nArchiveOffset,
                                      int nArchiveSize);

// Start-up's form: as above, but a file too short for its payload shows the corrupt-files message and ends
// the process with exit code 131. Returns non-zero on success.
BOOL CopyPayload(const char* exePath, const char* workFolder, int nArchiveOffset, int nArchiveSize);
