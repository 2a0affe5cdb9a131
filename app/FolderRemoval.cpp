#include "app/FolderRemoval.h"

#include "env/AnsiText.h"
#include "env/BoundedText.h"

#include <cstring>
#include <utility>

namespace
{
// Entries are opened sharing everything but delete: other opens keep working, renames and deletes are
// refused.
constexpr DWORD kEntryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum class EntryKind
{
    Gone,
    File,
    Folder,
    Link,
};

// What an entry is, from the name and, once it is open, from the object itself. Either showing a reparse
// point makes it a link: Windows reports it on the object opened without following it, Wine only on the
// name (it presents a Unix symlink as a reparse point there but opens its target).
EntryKind KindOf(DWORD dwAttributes)
{
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Gone;
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

// Opens the entry itself (never what a link there points at), sharing no delete so that it can be neither
// renamed nor replaced while held, and says what it is. No handle with Gone when it cannot be
// opened, and no handle with Link for a link.
OwnedHandle OpenEntry(const BoundedPath& path, DWORD dwAccess, EntryKind* pKind)
{
    // Without a trailing backslash: with one, the name would be resolved through a link.
    BoundedPath name = path;
    name.DropTrailingSeparator();
    const char* pszPath = name.Get();
    OwnedHandle entry(CreateFileA(pszPath, dwAccess | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kEntryShare,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.IsValid())
    {
        *pKind = KindOf(GetFileAttributesA(pszPath)) == EntryKind::Link ? EntryKind::Link : EntryKind::Gone;
        return OwnedHandle();
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(entry.Get(), FileAttributeTagInfo, &tag, sizeof(tag)))
        tag.FileAttributes = INVALID_FILE_ATTRIBUTES;
    *pKind = KindOf(tag.FileAttributes);
    // The name, looked at after the open: under Wine the open went through a link to its target.
    if (*pKind != EntryKind::Gone && KindOf(GetFileAttributesA(pszPath)) == EntryKind::Link)
        *pKind = EntryKind::Link;
    if (*pKind == EntryKind::Link || *pKind == EntryKind::Gone)
        return OwnedHandle();
    return entry;
}

// Removes a link itself. Windows removes a directory link with RemoveDirectory and a file link with
// DeleteFile, neither touching the target; Wine refuses both for a link to a folder, which then stays.
bool RemoveLink(const char* path)
{
    DWORD dwAttributes = GetFileAttributesA(path);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return true;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) != FALSE
                                                     : DeleteFileA(path) != FALSE;
}

// Clears read-only, hidden and system on an opened entry (a folder keeps its directory attribute).
bool ClearAttributes(HANDLE hEntry, EntryKind kind)
{
    FILE_BASIC_INFO basic = {};
    if (!GetFileInformationByHandleEx(hEntry, FileBasicInfo, &basic, sizeof(basic)))
        return false;
    basic.FileAttributes = kind == EntryKind::Folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(hEntry, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

bool IsDotEntry(const char* pszName)
{
    return strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0;
}

// Walks the entries of an opened folder through its handle, so the folder walked is the one held, whatever
// its name leads to by now. Names come in the ANSI code page; one that has no exact form there is reported
// with an empty name (it cannot be reached by an 8-bit path).
class FolderEntries
{
public:
    explicit FolderEntries(HANDLE hFolder) : m_hFolder(hFolder) {}
    bool Next(char* pszName, DWORD* pdwAttributes)
    {
        for (;;)
        {
            if (m_pEntry == nullptr)
            {
                FILE_INFO_BY_HANDLE_CLASS infoClass =
                    m_bStarted ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
                m_bStarted = true;
                if (!GetFileInformationByHandleEx(m_hFolder, infoClass, m_abBuffer, sizeof(m_abBuffer)))
                    return false; // ERROR_NO_MORE_FILES, or the folder cannot be listed
                m_pEntry = m_abBuffer;
            }
            const FILE_ID_BOTH_DIR_INFO* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(m_pEntry);
            m_pEntry = pInfo->NextEntryOffset != 0 ? m_pEntry + pInfo->NextEntryOffset : nullptr;
            int cchName = int(pInfo->FileNameLength / sizeof(WCHAR));
            int cb = WideToAnsiExact(pInfo->FileName, cchName, pszName, MAX_PATH - 1);
            pszName[cb > 0 ? cb : 0] = 0;
            *pdwAttributes = pInfo->FileAttributes;
            if (!IsDotEntry(pszName))
                return true;
        }
    }

private:
    HANDLE m_hFolder;
    bool m_bStarted = false;
    BYTE* m_pEntry = nullptr;
    alignas(8) BYTE m_abBuffer[8192];
};

// Deletes the opened entry through its handle: whatever name it has by now, it is this object that goes.
bool DeleteOpenedEntry(OwnedHandle entry, EntryKind kind)
{
    ClearAttributes(entry.Get(), kind);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition, sizeof(disposition)) !=
           FALSE;
}

bool RemoveContents(const BoundedPath& folder, HANDLE hFolder, RemovalDepth eDepth);

// Removes one entry of a folder being emptied: a file, a link as a link, and a sub-folder as eDepth says.
// True when it is gone.
bool RemoveEntry(const BoundedPath& folder, const char* pszName, DWORD dwAttributes, RemovalDepth eDepth)
{
    BoundedPath path = folder;
    if (pszName[0] == 0 || !path.AppendName(pszName))
        return false; // never act on a cut or look-alike name
    const char* pszEntry = path.Get();
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveLink(pszEntry); // the link itself; its target's attributes are not touched either
    const bool bWholeTree = eDepth == RemovalDepth::WholeTree;
    DWORD dwList = bWholeTree && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_LIST_DIRECTORY : 0;
    EntryKind kind;
    OwnedHandle entry = OpenEntry(path, DELETE | FILE_WRITE_ATTRIBUTES | dwList, &kind);
    switch (kind)
    {
    case EntryKind::Link:
        return RemoveLink(pszEntry);
    case EntryKind::Gone:
        return GetFileAttributesA(pszEntry) == INVALID_FILE_ATTRIBUTES;
    case EntryKind::File:
        return DeleteOpenedEntry(std::move(entry), kind);
    case EntryKind::Folder:
        break;
    }
    if (!bWholeTree)
    {
        ClearAttributes(entry.Get(), kind); // not entered: it only loses its attributes
        return false;
    }
    // Held while it is emptied, so the path below keeps leading to this folder.
    if (!path.Append("\\") || !RemoveContents(path, entry.Get(), eDepth))
        return false;
    return DeleteOpenedEntry(std::move(entry), kind);
}

// Removes the entries of a folder (ending with a backslash) that the caller holds open as hFolder. True when
// every entry went and the listing came to its end.
bool RemoveContents(const BoundedPath& folder, HANDLE hFolder, RemovalDepth eDepth)
{
    FolderEntries entries(hFolder);
    char szName[MAX_PATH];
    DWORD dwAttributes = 0;
    bool bAll = true;
    while (entries.Next(szName, &dwAttributes))
        if (!RemoveEntry(folder, szName, dwAttributes, eDepth))
            bAll = false; // go on: whatever can go, goes
    return bAll && GetLastError() == ERROR_NO_MORE_FILES;
}

bool IsFolderEmpty(HANDLE hFolder)
{
    FolderEntries entries(hFolder);
    char szName[MAX_PATH];
    DWORD dwAttributes = 0;
    return !entries.Next(szName, &dwAttributes) && GetLastError() == ERROR_NO_MORE_FILES;
}
} // namespace

bool EmptyAndRemoveFolder(const BoundedPath& path, OwnedHandle& folder, RemovalDepth eDepth)
{
    bool bEmptied = RemoveContents(path, folder.Get(), eDepth);
    // Files only: whatever sub-folder or link Wine cannot remove is still in there, and the folder stays.
    if (eDepth == RemovalDepth::FilesOnly)
        bEmptied = IsFolderEmpty(folder.Get());
    if (!bEmptied)
        return false;

    BoundedPath name = path;
    name.DropTrailingSeparator();
    // Between the close and the removal the name can be taken over; RemoveDirectory removes at most an empty
    // folder or a link itself, never anything a link points at.
    folder.Reset();
    return RemoveDirectoryA(name.Get()) != FALSE;
}

void CleanFolder(char* path)
{
    BoundedPath folderPath;
    if (path == nullptr || !folderPath.Set(path))
        return;
    // The caller's buffer gets its backslash too.
    if (!folderPath.EndsWithSeparator() && folderPath.Append("\\"))
        StringCchCopyA(path, MAX_PATH, folderPath.Get());
    // Opened first (never through a link) and held while it is cleaned.
    EntryKind kind;
    OwnedHandle folder = OpenEntry(folderPath, FILE_LIST_DIRECTORY, &kind);
    if (kind != EntryKind::Folder)
        return; // gone, a file, or a link: nothing here is ours to delete
    EmptyAndRemoveFolder(folderPath, folder, RemovalDepth::FilesOnly);
}

BOOL DeleteFolderTree(const char* path)
{
    BoundedPath folderPath;
    if (!folderPath.Set(path) || folderPath.IsEmpty() ||
        (!folderPath.EndsWithSeparator() && !folderPath.Append("\\")))
        return FALSE;
    EntryKind kind;
    OwnedHandle folder = OpenEntry(folderPath, FILE_LIST_DIRECTORY, &kind);
    if (kind == EntryKind::Gone)
        return GetFileAttributesA(folderPath.Get()) == INVALID_FILE_ATTRIBUTES;
    if (kind != EntryKind::Folder)
        return FALSE; // a link or a file where a folder was expected: left alone
    return EmptyAndRemoveFolder(folderPath, folder, RemovalDepth::WholeTree);
}
