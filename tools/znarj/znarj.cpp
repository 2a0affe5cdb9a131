// znarj: the ARJ reader of the bootstrapper as a command-line tool, to inspect and unpack a payload.
//
//   znarj count ARCHIVE               first line: the result of CountArchiveMembers
//   znarj extract ARCHIVE N OUTPUT    first line: the result of ExtractArchiveMember; on 0 a second line
//                                     with the member's name part ("" as OUTPUT: written under that name)
//   znarj x ARCHIVE DESTDIR           every member into DESTDIR as the bootstrapper does it; prints 1 when
//                                     every member was done, 0 on a failure
//   znarj l ARCHIVE                   one line per member: number, method, original size, stored name
//
// The exit status is 0 whenever the command ran (its outcome is what it prints) and 2 for a usage error.
#include "arj/ArjReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

constexpr int kUsageError = 2;
constexpr size_t kPathCapacity = 4096;

int PrintUsage()
{
    fputs("usage: znarj count ARCHIVE\n"
          "       znarj extract ARCHIVE N OUTPUT   (OUTPUT \"\": the member's own name, in the current folder)\n"
          "       znarj x ARCHIVE DESTDIR\n"
          "       znarj l ARCHIVE\n",
          stderr);
    return kUsageError;
}

void ReportFailure(const char* pszWhat, int nCode)
{
    fprintf(stderr, "znarj: %s: %d (%s)\n", pszWhat, nCode, DescribeArchiveResult(nCode));
}

// A count with bit 15 set is a failure (the code negated); 103 means the archive could not be opened.
void ReportCountFailure(int16_t nCount)
{
    if (nCount < 0)
    {
        ReportFailure("cannot read the archive", -nCount);
    }
    else if (nCount == 103)
    {
        fprintf(stderr, "znarj: 103 may mean that the archive cannot be opened\n");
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

// Moves the scratch file to its final name; like the bootstrapper, it never replaces an existing file.
bool MoveToFinalName(const char* pszScratch, const char* pszFinal)
{
#ifdef _WIN32
    return MoveFileA(pszScratch, pszFinal) != 0;
#elif defined(__linux__) && defined(RENAME_NOREPLACE)
    return renameat2(AT_FDCWD, pszScratch, AT_FDCWD, pszFinal, RENAME_NOREPLACE) == 0;
#else
    if (access(pszFinal, F_OK) == 0)
    {
        return false;
    }
    return rename(pszScratch, pszFinal) == 0;
#endif
}

int CommandCount(const char* pszArchive)
{
    int16_t nCount = CountArchiveMembers(pszArchive);
    printf("%d\n", nCount);
    ReportCountFailure(nCount);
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
    char szName[256] = "";
    int16_t nResult = ExtractArchiveMember(pszArchive, nMember, pszOutput, szName);
    printf("%d\n", nResult);
    if (nResult == 0)
    {
        printf("%s\n", szName);
    }
    else
    {
        ReportFailure("extraction failed", nResult);
    }
    return 0;
}

// The archive-to-folder step of the bootstrapper: count once, then each member into the scratch file
// NEWFILE.TMP, renamed to the member's name part.
int CommandExtractAll(const char* pszArchive, const char* pszFolder)
{
    static char szScratch[kPathCapacity];
    static char szFinal[kPathCapacity];
    if (!JoinPath(szScratch, pszFolder, "NEWFILE.TMP"))
    {
        fprintf(stderr, "znarj: destination path too long\n");
        printf("0\n");
        return 0;
    }
    int16_t nCount = CountArchiveMembers(pszArchive);
    if (nCount < 0)
    {
        ReportCountFailure(nCount);
        printf("0\n");
        return 0;
    }
    for (int16_t i = 0; i < nCount; i++)
    {
        char szName[256] = "";
        int16_t nResult = ExtractArchiveMember(pszArchive, i + 1, szScratch, szName);
        if (nResult != 0)
        {
            char szWhat[64];
            snprintf(szWhat, sizeof szWhat, "member %d of %d", i + 1, nCount);
            ReportFailure(szWhat, nResult);
            printf("0\n");
            return 0;
        }
        if (!JoinPath(szFinal, pszFolder, szName) || !MoveToFinalName(szScratch, szFinal))
        {
            fprintf(stderr, "znarj: member %d: cannot rename NEWFILE.TMP to %s (it exists?); left as it is\n",
                    i + 1, szName);
        }
    }
    printf("1\n");
    return 0;
}

void PrintMember(void*, int32_t nNumber, int nMethod, uint32_t dwOriginalSize, const char* pszName)
{
    printf("%d %d %lu %s\n", nNumber, nMethod, static_cast<unsigned long>(dwOriginalSize), pszName);
}

int CommandList(const char* pszArchive)
{
    int16_t nCount = ListArchiveMembers(pszArchive, PrintMember, nullptr);
    ReportCountFailure(nCount);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return PrintUsage();
    }
    const char* pszCommand = argv[1];
    if (strcmp(pszCommand, "count") == 0 && argc == 3)
    {
        return CommandCount(argv[2]);
    }
    if (strcmp(pszCommand, "extract") == 0 && argc == 5)
    {
        return CommandExtract(argv[2], argv[3], argv[4]);
    }
    if (strcmp(pszCommand, "x") == 0 && argc == 4)
    {
        return CommandExtractAll(argv[2], argv[3]);
    }
    if (strcmp(pszCommand, "l") == 0 && argc == 3)
    {
        return CommandList(argv[2]);
    }
    return PrintUsage();
}
