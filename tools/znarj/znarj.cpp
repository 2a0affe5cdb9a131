// znarj: the ARJ reader of the bootstrapper as a command-line tool, to inspect, test and unpack a payload.
//
//   znarj count ARCHIVE               first line: the result of CountArchiveMembers
//   znarj l ARCHIVE                   first line: the same result; then one line per member: number, method,
//                                     original size, stored name
//   znarj t ARCHIVE                   first line: 1 when the archive tests good, else 0; then one line per
//                                     member: number, extraction result, stored name
//   znarj extract ARCHIVE N OUTPUT    first line: the result of ExtractArchiveMember; on 0 a second line
//                                     with the member's name part ("" as OUTPUT: written under that name)
//   znarj x ARCHIVE DESTDIR           every member into DESTDIR as the bootstrapper does it; prints 1 when
//                                     every member was done, else 0
//   znarj a [-m0|-m1] [--small] ARCHIVE FOLDER|FILE...
//                                     writes a new archive (ArjWriterCommand.cpp); prints 1 when written
//
// --threads N, before the command, sets the threads that decode members ahead for x (default: one per
// processor, at most 8); 1 unpacks each member in turn on one thread.
//
// count and l print "cannot open" in place of the result when the archive cannot be opened (the reader's
// kArjCannotOpen would read as a member count). Stored names are printed escaped. Exit status: 0 on success,
// 1 on any failure (explained on stderr), 2 for a usage error or a refused output (nothing is written then).
#include "ArjWriterCommand.h"
#include "PayloadRules.h"
#include "ToolSupport.h"
#include "arj/ArjMemberPass.h"
#include "arj/ArjReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr size_t kPathCapacity = 4096;

const char* const kUsage =
    "usage: znarj count ARCHIVE\n"
    "       znarj l ARCHIVE\n"
    "       znarj t ARCHIVE\n"
    "       znarj extract ARCHIVE N OUTPUT   (OUTPUT \"\": the member's own name, in the current folder)\n"
    "       znarj [--threads N] x ARCHIVE DESTDIR\n"
    "       znarj a [-m0|-m1] [--small] ARCHIVE FOLDER|FILE...   (a new archive: a folder's files under "
    "their\n"
    "                                       paths inside it, files under their own names; -m0 stores,\n"
    "                                       --small packs tighter and slower)\n";

int PrintUsage()
{
    fputs(kUsage, stderr);
    return kUsageError;
}

void ReportFailure(const char* pszWhat, int nCode)
{
    fprintf(stderr, "znarj: %s: %d (%s)\n", pszWhat, nCode, DescribeArchiveResult(nCode));
}

// Why the archive cannot be opened, as the system says it.
void ReportCannotOpen(const char* pszArchive)
{
    FILE* pFile = fopen(pszArchive, "rb");
    if (pFile != nullptr)
    {
        fclose(pFile);
        fprintf(stderr, "znarj: cannot open %s\n", pszArchive);
        return;
    }
    fprintf(stderr, "znarj: cannot open %s: %s\n", pszArchive, strerror(errno));
}

bool CanOpen(const char* pszPath)
{
    FILE* pFile = fopen(pszPath, "rb");
    if (pFile == nullptr)
    {
        return false;
    }
    fclose(pFile);
    return true;
}

// After a counting walk: 0 when the archive was usable and whole; otherwise the failure is explained.
int CheckCountingWalk(const char* pszArchive, const MemberWalk& walk)
{
    if (walk.nWalkEnd == kArjCannotOpen)
    {
        ReportCannotOpen(pszArchive);
        return kFailure;
    }
    if (CountOverflows(walk))
    {
        fprintf(stderr, "znarj: %s\n", DescribeCountOverflow(walk).c_str());
        return kFailure;
    }
    if (walk.nCount < 0)
    {
        ReportFailure("no usable archive", -walk.nCount);
        return kFailure;
    }
    if (walk.nWalkEnd != 0)
    {
        fprintf(stderr,
                "znarj: the archive does not end with its end-of-archive header; the header after member %d "
                "gives %d (%s)\n",
                walk.nCount, walk.nWalkEnd, DescribeArchiveResult(walk.nWalkEnd));
        return kFailure;
    }
    return 0;
}

void PrintCountResult(const MemberWalk& walk)
{
    if (walk.nWalkEnd == kArjCannotOpen)
    {
        printf("cannot open\n");
    }
    else
    {
        printf("%d\n", walk.nCount);
    }
}

bool ParseMemberNumber(const char* psz, int32_t* pnValue)
{
    char* pszEnd = nullptr;
    errno = 0;
    long nValue = strtol(psz, &pszEnd, 10);
    if (errno != 0 || pszEnd == psz || *pszEnd != '\0' || nValue < INT32_MIN || nValue > INT32_MAX)
    {
        return false;
    }
    *pnValue = static_cast<int32_t>(nValue);
    return true;
}

bool JoinPath(char* pszTarget, const char* pszFolder, const char* pszName)
{
    size_t nFolder = strlen(pszFolder);
    bool bHasSeparator = nFolder > 0 && (pszFolder[nFolder - 1] == '/' || pszFolder[nFolder - 1] == '\\');
    int n = snprintf(pszTarget, kPathCapacity, "%s%s%s", pszFolder, bHasSeparator ? "" : "/", pszName);
    return n > 0 && static_cast<size_t>(n) < kPathCapacity;
}

// Moves the scratch file to its final name; it never replaces an existing file.
bool MoveToFinalName(const char* pszScratch, const char* pszFinal)
{
#ifdef _WIN32
    return MoveFileA(pszScratch, pszFinal) != 0;
#elif defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, pszScratch, AT_FDCWD, pszFinal, RENAME_NOREPLACE) == 0)
    {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
    {
        return false;
    }
    // The file system (or the kernel) does not support the flag: a hard link fails on an existing name just
    // the same.
    if (link(pszScratch, pszFinal) != 0)
    {
        return false;
    }
    if (unlink(pszScratch) != 0)
    {
        // Both names would lead to one file, and the next member's scratch file would overwrite this one.
        unlink(pszFinal);
        return false;
    }
    return true;
#else
    if (access(pszFinal, F_OK) == 0)
    {
        return false;
    }
    return rename(pszScratch, pszFinal) == 0;
#endif
}

struct Placement
{
    const char* pszFolder;
    char* pszFinal;
};

// Moves a member's file from where the reader left it straight to its name in the folder. A name that is the
// scratch file's own is left to the scratch file's rename, which refuses it.
bool PlaceMember(void* pContext, const char* pszFile, const char* pszName)
{
    const Placement& place = *static_cast<const Placement*>(pContext);
    return strcasecmp(pszName, "NEWFILE.TMP") != 0 && JoinPath(place.pszFinal, place.pszFolder, pszName) &&
           MoveToFinalName(pszFile, place.pszFinal);
}

int RefuseOutput(const char* pszOutput, const char* pszArchive)
{
    fprintf(stderr, "znarj: %s is the archive %s itself; refused\n", pszOutput, pszArchive);
    return kUsageError;
}

int CommandCount(const char* pszArchive)
{
    MemberWalk walk = WalkArchiveMembers(pszArchive);
    PrintCountResult(walk);
    return CheckCountingWalk(pszArchive, walk);
}

void AppendMember(void* pContext, int32_t nNumber, int nMethod, uint32_t dwOriginalSize, const char* pszName)
{
    char sz[64];
    snprintf(sz, sizeof sz, "%d %d %lu ", nNumber, nMethod, static_cast<unsigned long>(dwOriginalSize));
    *static_cast<std::string*>(pContext) += sz + EscapeName(pszName) + "\n";
}

int CommandList(const char* pszArchive)
{
    std::string lines;
    MemberWalk walk = WalkArchiveMembers(pszArchive, AppendMember, &lines);
    PrintCountResult(walk);
    fputs(lines.c_str(), stdout);
    return CheckCountingWalk(pszArchive, walk);
}

void AppendTestedMember(void* pContext, int32_t nNumber, int nResult, const char* pszName)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%d %d ", nNumber, nResult);
    *static_cast<std::string*>(pContext) += sz + EscapeName(pszName) + "\n";
}

int CommandTest(const char* pszArchive)
{
    std::string lines;
    ArchiveTest test;
    bool bGood = TestArchive(pszArchive, &test, AppendTestedMember, &lines);
    printf("%d\n", bGood ? 1 : 0);
    fputs(lines.c_str(), stdout);
    if (!bGood)
    {
        fprintf(stderr, "znarj: %s: %s\n", pszArchive, DescribeArchiveTest(test).c_str());
        return kFailure;
    }
    // As a bootstrapper's payload: told, not failed, since not every archive is one.
    ReportPayloadFindings("znarj", CheckPayloadRules(pszArchive));
    return 0;
}

// Extraction under the member's own name: into a scratch file of the current folder first, so that a member
// whose name is the archive's cannot overwrite it, then moved to that name (replacing a file of that name,
// as the reader's own open would).
int ExtractUnderOwnName(const char* pszArchive, int32_t nMember)
{
    std::string scratch;
    if (!CreateScratchFileIn("", &scratch))
    {
        fprintf(stderr, "znarj: cannot create a scratch file in the current folder: %s\n", strerror(errno));
        return kFailure;
    }
    char szName[256] = "";
    int16_t nResult = ExtractArchiveMember(pszArchive, nMember, scratch.c_str(), szName);
    if (nResult != 0)
    {
        remove(scratch.c_str());
        printf("%d\n", nResult);
        ReportFailure(nResult == kArjCannotOpen && !CanOpen(pszArchive) ? "cannot open the archive"
                                                                        : "extraction failed",
                      nResult);
        return kFailure;
    }
    if (IsSameFile(szName, pszArchive))
    {
        remove(scratch.c_str());
        return RefuseOutput(EscapeName(szName).c_str(), pszArchive);
    }
    if (!MoveReplacing(scratch.c_str(), szName))
    {
        fprintf(stderr, "znarj: cannot move the member to %s: %s\n", EscapeName(szName).c_str(),
                strerror(errno));
        remove(scratch.c_str());
        return kFailure;
    }
    printf("0\n%s\n", EscapeName(szName).c_str());
    return 0;
}

int CommandExtract(const char* pszArchive, const char* pszMember, const char* pszOutput)
{
    int32_t nMember;
    if (!ParseMemberNumber(pszMember, &nMember))
    {
        fprintf(stderr, "znarj: not a member number: %s\n", pszMember);
        return PrintUsage();
    }
    if (*pszOutput == '\0')
    {
        return ExtractUnderOwnName(pszArchive, nMember);
    }
    if (IsSameFile(pszOutput, pszArchive))
    {
        return RefuseOutput(pszOutput, pszArchive);
    }
    char szName[256] = "";
    int16_t nResult = ExtractArchiveMember(pszArchive, nMember, pszOutput, szName);
    printf("%d\n", nResult);
    if (nResult == 0)
    {
        printf("%s\n", EscapeName(szName).c_str());
        return 0;
    }
    if (nResult == kArjCannotOpen && CanOpen(pszArchive))
    {
        std::string what = std::string("cannot open the output file ") + pszOutput;
        ReportFailure(what.c_str(), nResult);
    }
    else if (nResult == kArjCannotOpen)
    {
        ReportFailure("cannot open the archive", nResult);
    }
    else
    {
        ReportFailure("extraction failed", nResult);
    }
    return kFailure;
}

// The archive-to-folder step of the bootstrapper: count once, then each member into the scratch file
// NEWFILE.TMP, renamed to the member's name part (a member decoded ahead goes from its part file straight to
// its name; one whose name is taken ends as NEWFILE.TMP all the same). Like the bootstrapper with its
// payload, it fails (prints 0) when a member cannot be renamed or the archive does not end with its
// end-of-archive header; unlike it, it goes on with the members after one left unrenamed. An archive of more
// members than the reader's count holds is refused before any member is unpacked.
int CommandExtractAll(const char* pszArchive, const char* pszFolder, int nThreads)
{
    static char szScratch[kPathCapacity];
    static char szFinal[kPathCapacity];
    static char szParts[kPathCapacity];
    if (!JoinPath(szScratch, pszFolder, "NEWFILE.TMP") || !JoinPath(szParts, pszFolder, "NEWFILE.PARTS"))
    {
        fprintf(stderr, "znarj: destination path too long\n");
        printf("0\n");
        return kFailure;
    }
    if (IsSameFile(szScratch, pszArchive))
    {
        return RefuseOutput(szScratch, pszArchive);
    }
    MemberWalk walk = WalkArchiveMembers(pszArchive);
    int16_t nCount = walk.nCount;
    if (walk.nWalkEnd == kArjCannotOpen || CountOverflows(walk) || nCount < 0)
    {
        printf("0\n");
        return CheckCountingWalk(pszArchive, walk);
    }
    int nUnmoved = 0;
    ArjMemberPass* pPass = StartMemberPass(pszArchive, nCount, szParts, nThreads);
    Placement placement = {pszFolder, szFinal};
    for (int16_t i = 0; i < nCount; i++)
    {
        char szName[256] = "";
        bool bPlaced = false;
        int16_t nResult =
            TakeAndPlacePassMember(pPass, i + 1, szScratch, szName, PlaceMember, &placement, &bPlaced);
        if (nResult != 0)
        {
            EndMemberPass(pPass);
            char szWhat[64];
            snprintf(szWhat, sizeof szWhat, "member %d of %d", i + 1, nCount);
            ReportFailure(szWhat, nResult);
            printf("0\n");
            return kFailure;
        }
        bool bMoved =
            bPlaced || (JoinPath(szFinal, pszFolder, szName) && MoveToFinalName(szScratch, szFinal));
        if (!bMoved && strcasecmp(szName, "NEWFILE.PARTS") == 0)
        {
            // The parts folder stands in this member's way: the rest is unpacked on this thread, as with one.
            EndMemberPass(pPass);
            pPass = StartMemberPass(pszArchive, nCount, szParts, 1);
            bMoved = MoveToFinalName(szScratch, szFinal);
        }
        if (!bMoved)
        {
            fprintf(stderr, "znarj: member %d: cannot rename NEWFILE.TMP to %s (it exists?)\n", i + 1,
                    EscapeName(szName).c_str());
            nUnmoved++;
        }
    }
    EndMemberPass(pPass);
    int nResult = CheckCountingWalk(pszArchive, walk);
    if (nUnmoved > 0)
    {
        fprintf(stderr,
                "znarj: %d members were not moved to their names; the last one stays as NEWFILE.TMP\n",
                nUnmoved);
        nResult = kFailure;
    }
    printf("%d\n", nResult == 0 ? 1 : 0);
    return nResult;
}

int RunCommand(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
    {
        fputs(kUsage, stdout);
        return 0;
    }
    int nThreads = DefaultMemberThreads();
    if (argc >= 3 && strcmp(argv[1], "--threads") == 0)
    {
        char* pszEnd = nullptr;
        long n = strtol(argv[2], &pszEnd, 10);
        if (*argv[2] == '\0' || *pszEnd != '\0' || n < 1 || n > kMaxMemberThreads)
        {
            fprintf(stderr, "znarj: --threads takes a number from 1 to %d\n", kMaxMemberThreads);
            return kUsageError;
        }
        nThreads = int(n);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2)
    {
        return PrintUsage();
    }
    const char* pszCommand = argv[1];
    if (strcmp(pszCommand, "count") == 0 && argc == 3)
    {
        return CommandCount(argv[2]);
    }
    if (strcmp(pszCommand, "l") == 0 && argc == 3)
    {
        return CommandList(argv[2]);
    }
    if (strcmp(pszCommand, "t") == 0 && argc == 3)
    {
        return CommandTest(argv[2]);
    }
    if (strcmp(pszCommand, "extract") == 0 && argc == 5)
    {
        return CommandExtract(argv[2], argv[3], argv[4]);
    }
    if (strcmp(pszCommand, "a") == 0)
    {
        return RunArchiveCommand(argc - 1, argv + 1);
    }
    if (strcmp(pszCommand, "x") == 0 && argc == 4)
    {
        return CommandExtractAll(argv[2], argv[3], nThreads);
    }
    return PrintUsage();
}

} // namespace

int main(int argc, char** argv)
{
    return FinishStandardOutput("znarj", RunCommand(argc, argv));
}
