// Unpacking one archive into one folder, member by member, with progress and a cancel check after each
// member. Portable: everything it touches outside itself goes through ArchiveExtractionHost, which the
// dialog fills with the ARJ reader, the progress bar, the message queue and the file system.
#pragma once

#include "arj/ArjMemberPass.h"
#include "env/BoundedPath.h"

#include <cstdint>

// Results of ExtractFilesToFolder; callers look at the low 16 bits only.
constexpr int kExtractFailed = 0;     // a missing argument, an unusable member count or a failed member
constexpr int kExtractDone = 1;       // every member extracted (also for an archive without members)
constexpr int kExtractCancelled = 101; // the user cancelled

// What a member that cannot be moved to its name (a name already taken, one the system refuses) means.
enum class UnmovedMember
{
    FailsArchive, // the payload: an installation from a partial set of files must never start
    // A nested archive: the name's first file stays, the scratch file is reused by the next member.
    IsSkipped,
};

// The scratch file each member is written to before it is moved to its own name.
constexpr const char* kScratchFileName = "NEWFILE.TMP";
// The folder in which members decoded ahead wait until their turn (never an 8.3 name, as payload members
// have).
constexpr const char* kPartsFolderName = "NEWFILE.PARTS";

class ArchiveExtractionHost
{
public:
    virtual ~ArchiveExtractionHost() = default;

    // The cancel request is exactly 1.
    virtual bool IsCancelRequested() = 0;
    // The reader's two entry points. Counting also tells whether the walk over the member headers reached
    // the end-of-archive header; a damaged header ends it early and hides the members after it.
    virtual int16_t CountArchiveMembers(const char* pszArchivePath, bool* pbWalkComplete) = 0;
    virtual int16_t ExtractArchiveMember(const char* pszArchivePath, int32_t nMember, const char* pszOutputPath,
                                         char* pszNameOut) = 0;
    // ExtractArchiveMember, with a member that unpacked whole offered to pfnPlace first, from wherever it lies: a
    // member decoded ahead goes from its own file straight to its name, one rename instead of two. *pbPlaced
    // tells whether pfnPlace moved it; otherwise the member lies at pszOutputPath as ExtractArchiveMember
    // leaves it. A host that decodes nothing ahead offers nothing.
    virtual int16_t ExtractAndPlaceMember(const char* pszArchivePath, int32_t nMember, const char* pszOutputPath,
                                          char* pszNameOut, PassPlacer /*pfnPlace*/, void* /*pContext*/,
                                          bool* pbPlaced)
    {
        *pbPlaced = false;
        return ExtractArchiveMember(pszArchivePath, nMember, pszOutputPath, pszNameOut);
    }
    // Progress bar: range 0..nCount with step 1, then one step per member.
    virtual void SetProgressRange(int16_t nCount) = 0;
    virtual void StepProgress() = 0;
    // Lets the window handle what is waiting in the message queue (paint, the Cancel button).
    virtual void DrainMessageQueue() = 0;
    // Renames a member's file (the scratch file, or the file it was decoded ahead into) to the member's name;
    // false when the member could not be put there (a name the system refuses, a name taken by an earlier
    // member), which leaves the file where it was.
    virtual bool MoveMemberFile(const char* pszFrom, const char* pszTo) = 0;
    virtual void DebugText(const char* pszText) = 0;
    // Bracket the members of one archive, once it is counted: a host may decode members ahead between them,
    // as long as ExtractArchiveMember still gives what the reader gives. pszPartsFolder is where it may keep
    // them (a folder that it makes and removes).
    virtual void BeginMembers(const char* /*pszArchivePath*/, int16_t /*nCount*/, const char* /*pszPartsFolder*/)
    {
    }
    // Also called early, before the last member, when the parts folder stands in a member's way; a second call
    // does nothing.
    virtual void EndMembers() {}
};

// The reader's member count, and whether the walk over the member headers reached the end-of-archive header.
// An archive of more members than the 16-bit count can hold gives -1: wrapped, the count could read as a
// smaller archive that would then pass as whole.
int16_t CountMembersOfArchive(const char* pszArchivePath, bool* pbWalkComplete);

// The archive's path (pszArchiveFolder + pszArchiveName) and the parts folder's in pszDestFolder, as
// ExtractFilesToFolder forms them; false when either does not fit.
bool FormArchivePaths(const char* pszArchiveFolder, const char* pszDestFolder, const char* pszArchiveName,
                      BoundedPath* pArchivePath, BoundedPath* pPartsFolder);

// Unpacks pszArchiveFolder + pszArchiveName into pszDestFolder, which must end with a backslash. A member
// whose final path would not fit a path buffer is a failed member: it is never written under a cut name.
// An archive whose header walk ended on a damaged header is not fully unpacked: the members before the
// damage are extracted, and the result is a failure. eUnmoved says what a member that cannot be moved to
// its name does to the result; a member named like one of the bootstrapper's own files (zndata.arj, CMDLN.DAT)
// that cannot take its name is skipped with a debug text either way, the bootstrapper's file winning.
int ExtractFilesToFolder(ArchiveExtractionHost& host, const char* pszArchiveFolder, const char* pszDestFolder,
                         const char* pszArchiveName, UnmovedMember eUnmoved);
