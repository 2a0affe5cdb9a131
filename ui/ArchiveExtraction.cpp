#include "ui/ArchiveExtraction.h"

#include "arj/ArjReader.h"

namespace
{
// The reader takes output paths of at most 255 characters.
using ReaderOutputPath = BasicBoundedPath<256>;
// The reader hands back name parts of up to 255 characters.
constexpr size_t kNamePartSize = 256;

// Ends the host's members bracket on every way out of the member loop.
class MembersBracket
{
public:
    MembersBracket(ArchiveExtractionHost& host, const char* pszArchivePath, int16_t nCount,
                   const char* pszPartsFolder)
        : m_host(host)
    {
        m_host.BeginMembers(pszArchivePath, nCount, pszPartsFolder);
    }
    ~MembersBracket() { m_host.EndMembers(); }
    MembersBracket(const MembersBracket&) = delete;
    MembersBracket& operator=(const MembersBracket&) = delete;

private:
    ArchiveExtractionHost& m_host;
};

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* pszA, const char* pszB)
{
    for (; *pszA != 0 && *pszB != 0; ++pszA, ++pszB)
        if (AsciiLower(*pszA) != AsciiLower(*pszB))
            return false;
    return *pszA == *pszB;
}

// Where a member decoded ahead is moved straight to its name: the destination folder and the name part, the
// whole path fitting or nothing moved (the member then takes the ordinary way and is refused there).
struct MemberPlacement
{
    ArchiveExtractionHost* pHost;
    const char* pszDestFolder;
};

bool PlaceMemberUnderItsName(void* pContext, const char* pszFile, const char* pszName)
{
    // A member named like the scratch file takes the ordinary way: there the next member's extraction writes
    // over it, and so it must here.
    if (EqualsIgnoringCase(pszName, kScratchFileName))
        return false;
    const MemberPlacement& placement = *static_cast<const MemberPlacement*>(pContext);
    BoundedPath finalPath;
    return finalPath.Set(placement.pszDestFolder) && finalPath.Append(pszName) &&
           placement.pHost->MoveMemberFile(pszFile, finalPath.Get());
}

// The files the bootstrapper itself puts in the working folder before the payload is unpacked. A member
// of the same name cannot take their place: the bootstrapper's own file stays, the member is skipped.
bool IsBootstrapperFileName(const char* pszName)
{
    return EqualsIgnoringCase(pszName, "zndata.arj") || EqualsIgnoringCase(pszName, "CMDLN.DAT");
}
} // namespace

int16_t CountMembersOfArchive(const char* pszArchivePath, bool* pbWalkComplete)
{
    int32_t nWalked = 0;
    int nWalkEnd = -1;
    int16_t nCount = ListArchiveMembers(pszArchivePath, nullptr, nullptr, &nWalkEnd, &nWalked);
    *pbWalkComplete = nWalkEnd == 0;
    return nWalked > INT16_MAX ? int16_t(-1) : nCount;
}

bool FormArchivePaths(const char* pszArchiveFolder, const char* pszDestFolder, const char* pszArchiveName,
                      BoundedPath* pArchivePath, BoundedPath* pPartsFolder)
{
    return pArchivePath->Set(pszArchiveFolder) && pArchivePath->AppendName(pszArchiveName) &&
           pPartsFolder->Set(pszDestFolder) && pPartsFolder->Append(kPartsFolderName);
}

int ExtractFilesToFolder(ArchiveExtractionHost& host, const char* pszArchiveFolder, const char* pszDestFolder,
                         const char* pszArchiveName, UnmovedMember eUnmoved)
{
    if (host.IsCancelRequested())
        return kExtractCancelled;
    if (pszArchiveFolder == nullptr || pszDestFolder == nullptr || pszArchiveName == nullptr)
        return kExtractFailed;

    // Paths that do not fit their buffers would name other files: such an archive is a failure.
    BoundedPath archivePath;
    ReaderOutputPath scratchPath;
    BoundedPath partsFolder;
    if (!FormArchivePaths(pszArchiveFolder, pszDestFolder, pszArchiveName, &archivePath, &partsFolder) ||
        !scratchPath.Set(pszDestFolder) || !scratchPath.Append(kScratchFileName))
        return kExtractFailed;
    const char* pszArchivePath = archivePath.Get();
    const char* pszScratchPath = scratchPath.Get();

    if (host.IsCancelRequested())
        return kExtractCancelled;
    bool bWalkComplete = false;
    const int16_t nCount = host.CountArchiveMembers(pszArchivePath, &bWalkComplete);
    if (nCount < 0)
        return kExtractFailed;
    host.SetProgressRange(nCount);
    if (host.IsCancelRequested())
        return kExtractCancelled;

    MembersBracket members(host, pszArchivePath, nCount, partsFolder.Get());
    MemberPlacement placement = {&host, pszDestFolder};
    for (int16_t i = 0; i < nCount; ++i)
    {
        host.DrainMessageQueue();
        char szName[kNamePartSize] = {};
        bool bPlaced = false;
        if (host.ExtractAndPlaceMember(pszArchivePath, int32_t(i) + 1, pszScratchPath, szName,
                                       PlaceMemberUnderItsName, &placement, &bPlaced) != 0)
            return kExtractFailed;
        szName[kNamePartSize - 1] = 0;
        // A member whose final path does not fit is refused, never cut to some other name.
        BoundedPath finalPath;
        if (!finalPath.Set(pszDestFolder) || !finalPath.Append(szName))
            return kExtractFailed;
        bool bMoved = bPlaced || host.MoveMemberFile(pszScratchPath, finalPath.Get());
        if (!bMoved && EqualsIgnoringCase(szName, kPartsFolderName))
        {
            // The folder of the members decoded ahead holds this member's name: the rest is unpacked on this
            // thread, so the member lands where it lands on a machine of one processor.
            host.EndMembers();
            bMoved = host.MoveMemberFile(pszScratchPath, finalPath.Get());
        }
        if (!bMoved && eUnmoved == UnmovedMember::FailsArchive)
        {
            if (!IsBootstrapperFileName(szName))
                return kExtractFailed;
            host.DebugText("Setup Downloader: Member named like a file of the bootstrapper, skipped :");
            host.DebugText(szName);
        }
        host.StepProgress();
        if (host.IsCancelRequested())
            return kExtractCancelled;
    }
    return bWalkComplete ? kExtractDone : kExtractFailed;
}
