#include "handoff/RenameListCore.h"

#include "env/BoundedPath.h"
#include "env/BoundedText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kTextChars = 260;

// A file of the working folder: the folder, a backslash and the name, the backslash added even after the
// folder's own (the doubled backslash is accepted by the file system, and the texts of the list show it).
// False when the whole path does not fit: a cut name could name another file.
bool FormListPath(const char* pszFolder, const char* pszName, BoundedPath* pPath)
{
    return pPath->Set(pszFolder) && pPath->Append("\\") && pPath->Append(pszName);
}

void ReportTooLong(RenameListHost& host, const char* pszName)
{
    host.Debug("Setup Downloader: Path too long, entry skipped :");
    host.Debug(pszName);
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A name that stays inside the working folder: relative, without a drive or stream colon, and without a
// component that climbs out. The system trims trailing dots and blanks from a path's last component, so
// any component of only dots and blanks with two dots or more ("..", "...", ".. ") counts as "..".
bool StaysInsideFolder(const char* pszName)
{
    if (IsSeparator(pszName[0]) || strchr(pszName, ':') != nullptr)
        return false;
    for (const char* p = pszName; *p != 0;)
    {
        int nDots = 0;
        bool bOnlyDots = true;
        for (; *p != 0 && !IsSeparator(*p); ++p)
        {
            if (*p == '.')
                ++nDots;
            else if (*p != ' ')
                bOnlyDots = false;
        }
        if (bOnlyDots && nDots >= 2)
            return false;
        if (*p != 0)
            ++p;
    }
    return true;
}

// Reports and refuses a name that would reach outside the working folder.
bool CheckInsideFolder(RenameListHost& host, const char* pszName)
{
    if (StaysInsideFolder(pszName))
        return true;
    host.Debug("Setup Downloader: Name outside the working folder, entry skipped :");
    host.Debug(pszName);
    return false;
}

// Walks the strings of a section; the split of one entry never disturbs the step to the next.
template <typename Fn> void ForEachEntry(char* pszSection, Fn fn)
{
    for (char* pszEntry = pszSection; *pszEntry != 0;)
    {
        char* pszNext = pszEntry + strlen(pszEntry) + 1;
        fn(pszEntry);
        pszEntry = pszNext;
    }
}

// A section that cannot be read whole is not applied at all, rather than in part.
char* ReadWholeSection(RenameListHost& host, const char* pszSection, const char* pszListPath)
{
    char* pszEntries = host.ReadSection(pszSection, pszListPath);
    if (pszEntries == nullptr)
    {
        host.Debug("Setup Downloader: Section could not be read whole, skipped :");
        host.Debug(pszSection);
    }
    return pszEntries;
}

char g_szEmptySection[2] = {0, 0};
} // namespace

const char* RenameSectionFor(unsigned char bIs64BitOS)
{
    return bIs64BitOS == 1 ? "RENAME_64" : "RENAME_32";
}

const char* DeleteSectionFor(unsigned char bIs64BitOS)
{
    return bIs64BitOS == 1 ? "DELETE_64" : "DELETE_32";
}

bool SplitListEntry(char* pszEntry, char** ppszFirst, char** ppszSecond)
{
    char* pieces[2] = {nullptr, nullptr};
    char* p = pszEntry;
    for (int i = 0; i < 2; ++i)
    {
        while (*p == '=')
            ++p;
        if (*p == 0)
            break;
        pieces[i] = p;
        while (*p != 0 && *p != '=')
            ++p;
        if (*p == '=')
            *p++ = 0;
    }
    *ppszFirst = pieces[0];
    *ppszSecond = pieces[1];
    return pieces[0] != nullptr && pieces[1] != nullptr;
}

int RenameFileToOriginal(RenameListHost& host, const char* pszArchiveFolder, char* pszEntry)
{
    host.Debug("RenameFileToOriginal() Start");
    char* pszOld;
    char* pszNew;
    if (!SplitListEntry(pszEntry, &pszOld, &pszNew))
        return 0;
    if (!CheckInsideFolder(host, pszOld) || !CheckInsideFolder(host, pszNew))
        return 0;

    BoundedPath oldPath;
    BoundedPath newPath;
    if (!FormListPath(pszArchiveFolder, pszOld, &oldPath))
    {
        ReportTooLong(host, pszOld);
        return 0;
    }
    if (!FormListPath(pszArchiveFolder, pszNew, &newPath))
    {
        ReportTooLong(host, pszNew);
        return 0;
    }
    host.Debug(pszOld);
    host.Debug(pszNew);

    if (host.RenameFile(oldPath.Get(), newPath.Get()) != 0)
    {
        char szText[kTextChars];
        StringCchPrintfA(szText, kTextChars, "Failed to rename file from : %s To: %s", oldPath.Get(), pszNew);
        host.Debug(szText);
        return 0;
    }
    return 1;
}

int ApplyRenameList(RenameListHost& host, const char* pszArchiveFolder, unsigned char bIs64BitOS)
{
    host.Debug("Setup Downloader: PerformRenameOperation() Start");
    BoundedPath listPath;
    if (!FormListPath(pszArchiveFolder, "mvlist.ini", &listPath))
    {
        ReportTooLong(host, "mvlist.ini");
        host.Debug("Setup Downloader: PerformRenameOperation() End");
        return 1;
    }
    const char* pszListPath = listPath.Get();
    host.Debug(pszListPath);

    char* pszSection = ReadWholeSection(host, RenameSectionFor(bIs64BitOS), pszListPath);
    char* pszEntries = pszSection != nullptr ? pszSection : g_szEmptySection;
    host.Debug("Setup Downloader: While() started for rename");
    host.Debug(pszEntries);
    ForEachEntry(pszEntries,
                 [&](char* pszEntry)
                 {
                     host.Debug(pszEntry);
                     RenameFileToOriginal(host, pszArchiveFolder, pszEntry);
                 });
    free(pszSection);

    pszSection = ReadWholeSection(host, DeleteSectionFor(bIs64BitOS), pszListPath);
    pszEntries = pszSection != nullptr ? pszSection : g_szEmptySection;
    host.Debug("While() started for delete");
    host.Debug(pszEntries);
    ForEachEntry(pszEntries,
                 [&](char* pszEntry)
                 {
                     char* pszKey;
                     char* pszName;
                     if (!SplitListEntry(pszEntry, &pszKey, &pszName) || !CheckInsideFolder(host, pszName))
                         return;
                     BoundedPath path;
                     if (!FormListPath(pszArchiveFolder, pszName, &path))
                     {
                         ReportTooLong(host, pszName);
                         return;
                     }
                     uint32_t dwError = 0;
                     if (host.RemoveFile(path.Get(), &dwError) != 0)
                     {
                         char szText[kTextChars];
                         StringCchPrintfA(szText, kTextChars, "Failed to remove file : %s Error: %lu",
                                          path.Get(), static_cast<unsigned long>(dwError));
                         host.Debug(szText);
                     }
                 });
    free(pszSection);

    host.Debug("Setup Downloader: PerformRenameOperation() End");
    return 1;
}
