#include "app/PayloadStaging.h"

#include "app/WorkFolderName.h"
#include "env/BoundedPath.h"
#include "env/BoundedText.h"
#include "env/LibraryLoading.h"
#include "env/OwnedHandle.h"
#include "env/StubHeader.h"

#include <cwchar>

namespace
{
constexpr unsigned kCopyChunk = kPayloadCopyChunk;
unsigned char s_abCopyBuffer[kCopyChunk];

typedef LONG(NTAPI* AreMappedFilesTheSameFn)(PVOID, PVOID);
typedef DWORD(WINAPI* GetMappedFileNameWFn)(HANDLE, LPVOID, LPWSTR, DWORD);

// Reads exactly cb bytes at the current position; anything short is a failure.
bool ReadExactly(HANDLE hFile, void* pv, DWORD cb)
{
    DWORD cbRead = 0;
    return ReadFile(hFile, pv, cb, &cbRead, nullptr) && cbRead == cb;
}

bool SeekTo(HANDLE hFile, LONGLONG nOffset)
{
    LARGE_INTEGER position;
    position.QuadPart = nOffset;
    return SetFilePointerEx(hFile, position, nullptr, FILE_BEGIN) != FALSE;
}

// Moves exactly cb bytes from the executable to the target; anything short on either side is a failure.
bool CopyChunk(HANDLE hSource, HANDLE hTarget, DWORD cb)
{
    if (!ReadExactly(hSource, s_abCopyBuffer, cb))
        return false;
    DWORD cbWritten = 0;
    return cb == 0 || (WriteFile(hTarget, s_abCopyBuffer, cb, &cbWritten, nullptr) && cbWritten == cb);
}

// The module's own path in its wide form: an 8-bit path cannot name a folder outside the ANSI code page.
bool GetOwnImagePath(WCHAR* pwszPath, DWORD cch)
{
    DWORD cchPath = GetModuleFileNameW(nullptr, pwszPath, cch);
    return cchPath > 0 && cchPath < cch; // a cut path would name some other file
}

// The system's names of the two mapped files, compared as it gives them (device form). Weaker than asking
// directly: it relies on the system naming an image by its file's current name, as Windows does.
bool AreMappedFileNamesEqual(const void* pImage, const void* pView)
{
    auto pGetMappedName = LoadedModuleProc<GetMappedFileNameWFn>(L"kernel32.dll", "K32GetMappedFileNameW");
    if (pGetMappedName == nullptr)
        return false; // nothing can tell: not proven
    static WCHAR s_wszImage[32768], s_wszView[32768];
    DWORD cchImage = pGetMappedName(GetCurrentProcess(), const_cast<void*>(pImage), s_wszImage, 32768);
    DWORD cchView = pGetMappedName(GetCurrentProcess(), const_cast<void*>(pView), s_wszView, 32768);
    return cchImage > 0 && cchImage < 32768 && cchView == cchImage && wcscmp(s_wszImage, s_wszView) == 0;
}

// Maps the first page of hFile and hands the view to pCompare along with the module's image.
bool CompareWithModule(HANDLE hFile, HMODULE hModule, bool (*pCompare)(const void*, const void*))
{
    if (hFile == INVALID_HANDLE_VALUE || hFile == nullptr || hModule == nullptr)
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(hFile, &size) || size.QuadPart == 0)
        return false;
    OwnedHandle mapping(CreateFileMappingW(hFile, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid())
        return false;
    // The first page is enough to name the file; the payload behind it is never mapped.
    SIZE_T cbView = size.QuadPart < 4096 ? SIZE_T(size.QuadPart) : 4096;
    void* pView = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, cbView);
    bool bSame = pView != nullptr && pCompare(hModule, pView);
    if (pView != nullptr)
        UnmapViewOfFile(pView);
    return bSame;
}

bool AreMappedFilesTheSame(const void* pImage, const void* pView)
{
    auto pAreTheSame = LoadedModuleProc<AreMappedFilesTheSameFn>(L"ntdll.dll", "NtAreMappedFilesTheSame");
    if (pAreTheSame == nullptr)
        return AreMappedFileNamesEqual(pImage, pView);
    return pAreTheSame(const_cast<void*>(pImage), const_cast<void*>(pView)) == 0; // STATUS_SUCCESS
}
} // namespace

bool IsFileOfModule(HANDLE hFile, HMODULE hModule)
{
    return CompareWithModule(hFile, hModule, AreMappedFilesTheSame);
}

bool IsFileOfModuleByName(HANDLE hFile, HMODULE hModule)
{
    return CompareWithModule(hFile, hModule, AreMappedFileNamesEqual);
}

ImagePinResult PinOwnImage(HANDLE* phImage)
{
    if (phImage == nullptr)
        return ImagePinResult::Unreadable;
    *phImage = INVALID_HANDLE_VALUE;
    static WCHAR s_wszPath[32768];
    if (!GetOwnImagePath(s_wszPath, 32768))
        return ImagePinResult::Unreadable;
    OwnedHandle image(CreateFileW(s_wszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!image.IsValid())
        return ImagePinResult::Unreadable;
    if (!IsFileOfModule(image.Get(), GetModuleHandleW(nullptr)))
        return ImagePinResult::NotTheRunningImage;
    *phImage = image.Release(); // held for the whole run
    return ImagePinResult::Pinned;
}

BOOL ReadStubHeader(HANDLE hExe, int* pnInstallMode, int* pnArchiveOffset, int* pnArchiveSize)
{
    if (hExe == INVALID_HANDLE_VALUE || hExe == nullptr || pnInstallMode == nullptr ||
        pnArchiveOffset == nullptr || pnArchiveSize == nullptr)
        return FALSE;
    unsigned char abHeader[kStubHeaderSize];
    if (!SeekTo(hExe, kStubHeaderOffset) || !ReadExactly(hExe, abHeader, kStubHeaderSize))
        return FALSE; // a file too small to be an executable at all
    StubHeader header = DecodeStubHeader(abHeader);
    *pnInstallMode = header.nInstallMode;
    *pnArchiveOffset = int(header.dwArchiveOffset);
    *pnArchiveSize = int(header.dwArchiveSize);
    return TRUE;
}

PayloadCopyResult CopyPayloadToFolder(HANDLE hExe, const char* workFolder, int nArchiveOffset,
                                      int nArchiveSize)
{
    if (hExe == INVALID_HANDLE_VALUE || hExe == nullptr || workFolder == nullptr)
        return PayloadCopyResult::Failed;
    BoundedPath targetPath;
    if (!targetPath.Set(workFolder) || !targetPath.Append("zndata.arj"))
        return PayloadCopyResult::Failed;

    LARGE_INTEGER length = {};
    if (!GetFileSizeEx(hExe, &length))
        return PayloadCopyResult::Failed;
    if (!PayloadFitsInFile(length.QuadPart, nArchiveOffset, nArchiveSize))
        return PayloadCopyResult::FileTooShort;
    // A new file: never one that something else put under that name first.
    OwnedHandle target(CreateFileA(targetPath.Get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!target.IsValid())
        return PayloadCopyResult::Failed;

    bool bCopied = SeekTo(hExe, nArchiveOffset);
    for (int i = nArchiveSize / int(kCopyChunk); bCopied && i > 0; --i)
        bCopied = CopyChunk(hExe, target.Get(), kCopyChunk);
    if (bCopied)
        bCopied = CopyChunk(hExe, target.Get(), DWORD(unsigned(nArchiveSize) % kCopyChunk));
    // A close that fails to flush is a failed write as well: closed here, where its result is looked at.
    bCopied = CloseHandle(target.Release()) && bCopied;
    return bCopied ? PayloadCopyResult::Copied : PayloadCopyResult::Failed;
}
