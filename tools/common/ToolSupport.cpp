/*
 * Gives the archive tools their Windows and POSIX file helpers and the test of a whole archive,
 * which runs in two passes. A first walk counts the members and collects their names; the second
 * extracts them one at a time to the null device, so that only the result codes matter.
 * TestArchive leaves what it learned in an ArchiveTest, and DescribeArchiveTest later turns that
 * into one line, checking the causes in the order the test met them. Scratch files are created
 * empty and closed, so the caller gets a path and has the file to remove.
 */
#include "ToolSupport.h"

#include "arj/ArjReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

bool IsSameFile(const char* pszA, const char* pszB)
{
#ifdef _WIN32
    auto identify = [](const char* psz, BY_HANDLE_FILE_INFORMATION* pInfo)
    {
        // Access 0 asks for attributes only, so a file another program holds open can still be
        // identified; the backup flag lets the call open folders too.
        HANDLE h = CreateFileA(psz, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
        {
            return false;
        }
        bool bOk = GetFileInformationByHandle(h, pInfo) != 0;
        CloseHandle(h);
        return bOk;
    };
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return identify(pszA, &a) && identify(pszB, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    struct stat a;
    struct stat b;
    return stat(pszA, &a) == 0 && stat(pszB, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

std::string EscapeName(const char* pszName)
{
    std::string out;
    // The bytes are read as unsigned: a plain char may be negative, and 0xE9 would then print as
    // \xffffffe9, cut short by the buffer, instead of \xe9.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszName); *p != 0; p++)
    {
        if (*p == '\\')
        {
            out += "\\\\";
        }
        else if (*p >= 0x20 && *p < 0x7F)
        {
            out += static_cast<char>(*p);
        }
        else
        {
            char sz[5];
            snprintf(sz, sizeof sz, "\\x%02x", *p);
            out += sz;
        }
    }
    return out;
}

const char* NullDevicePath()
{
#ifdef _WIN32
    return "NUL";
#else
    return "/dev/null";
#endif
}

bool CreateScratchFileIn(const std::string& folder, std::string* pPath)
{
#ifdef _WIN32
    char sz[MAX_PATH];
    // The 0 makes Windows choose an unused number and create the file itself, which reserves the
    // name.
    if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "zn", 0, sz) == 0)
    {
        return false;
    }
    *pPath = sz;
    return true;
#else
    std::string path = folder + "znarj-XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, zero-terminated copy of the
    // template.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0)
    {
        return false;
    }
    close(fd);
    *pPath = buffer.data();
    return true;
#endif
}

bool CreateScratchFile(std::string* pPath)
{
#ifdef _WIN32
    char sz[MAX_PATH];
    DWORD n = GetTempPathA(sizeof sz, sz);
    // When the buffer is too small the call returns the size it needs, so a result at or above the
    // buffer's size means that no path was stored.
    if (n == 0 || n >= sizeof sz)
    {
        return false;
    }
    return CreateScratchFileIn(sz, pPath);
#else
    const char* pszTemp = getenv("TMPDIR");
    std::string folder = pszTemp != nullptr && *pszTemp != '\0' ? pszTemp : "/tmp";
    return CreateScratchFileIn(folder + "/", pPath);
#endif
}

int FinishStandardOutput(const char* pszTool, int nResult)
{
    // Buffered output may fail only when it is flushed, so the flush comes before the error flag
    // is looked at.
    const bool bFlushFailed = fflush(stdout) != 0;
    if (bFlushFailed || ferror(stdout))
    {
        // errno tells only about a failed flush; an earlier failed write may be long past.
        fprintf(stderr, "%s: cannot write the output%s%s\n", pszTool, bFlushFailed ? ": " : "",
                bFlushFailed ? strerror(errno) : "");
        // A tool that has already failed keeps its own code; only a success turns into 1.
        return nResult == 0 ? 1 : nResult;
    }
    return nResult;
}

bool MoveReplacing(const char* pszFrom, const char* pszTo)
{
#ifdef _WIN32
    // Without the flag that allows copying, a move to another volume fails; rename likewise fails
    // across file systems.
    return MoveFileExA(pszFrom, pszTo, MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return rename(pszFrom, pszTo) == 0;
#endif
}

namespace
{

struct ListedName
{
    // In walk order, so member n is at index n - 1.
    std::vector<std::string> names;
};

void KeepName(void* pContext, int32_t, int, uint32_t, const char* pszName)
{
    static_cast<ListedName*>(pContext)->names.push_back(pszName);
}

} // namespace

MemberWalk WalkArchiveMembers(const char* pszArchive, ArjMemberVisitor pfnVisit, void* pContext)
{
    MemberWalk walk;
    walk.nCount = ListArchiveMembers(pszArchive, pfnVisit, pContext, &walk.nWalkEnd, &walk.nWalked);
    return walk;
}

// Comparing the two also catches a wrapped count that looks plausible: 65541 members leave 5 in 16
// bits.
bool CountOverflows(const MemberWalk& walk)
{
    // Without an accepted member header the count is 0 or a failure code; with one it is the number of them.
    return walk.nWalked > 0 && walk.nWalked != walk.nCount;
}

std::string DescribeCountOverflow(const MemberWalk& walk)
{
    char sz[128];
    snprintf(sz, sizeof sz, "%ld members: more than the reader's count can hold (it gives %d)",
             static_cast<long>(walk.nWalked), walk.nCount);
    return sz;
}

bool TestArchive(const char* pszArchive, ArchiveTest* pTest, MemberTestVisitor pfnVisit, void* pContext)
{
    ArchiveTest& t = *pTest;
    t = ArchiveTest{};
    // Opened only to learn whether it can be, so that this cause gets its own message; the reader
    // is given the path, not this handle.
    FILE* pFile = fopen(pszArchive, "rb");
    t.bOpened = pFile != nullptr;
    if (pFile != nullptr)
    {
        fclose(pFile);
    }
    ListedName listed;
    MemberWalk walk = WalkArchiveMembers(pszArchive, KeepName, &listed);
    t.nCount = walk.nCount;
    t.nWalkEnd = walk.nWalkEnd;
    t.nWalked = walk.nWalked;
    // The walk's results are stored before this return, because DescribeArchiveTest needs them to
    // name the cause.
    if (!t.bOpened || CountOverflows(walk) || t.nCount < 0)
    {
        return false;
    }
    for (int32_t n = 1; n <= t.nCount; n++)
    {
        char szName[256];
        int nResult = ExtractArchiveMember(pszArchive, n, NullDevicePath(), szName);
        // The counter goes up only for a failure, and its old value is 0 only for the first one,
        // whose number and code are then kept.
        if (nResult != 0 && t.nFailedMembers++ == 0)
        {
            t.nFirstFailure = n;
            t.nFirstCode = nResult;
        }
        if (pfnVisit != nullptr)
        {
            pfnVisit(pContext, n, nResult,
                     static_cast<size_t>(n) <= listed.names.size() ? listed.names[n - 1].c_str() : "");
        }
    }
    return t.nFailedMembers == 0 && t.nWalkEnd == 0;
}

std::string DescribeArchiveTest(const ArchiveTest& t)
{
    char sz[256];
    if (!t.bOpened)
    {
        return "cannot open the archive";
    }
    // Must come before the test for a negative count: 40000 members wrap to -25536, which would
    // otherwise be reported as failure code 25536.
    if (CountOverflows(MemberWalk{t.nCount, t.nWalkEnd, t.nWalked}))
    {
        return DescribeCountOverflow(MemberWalk{t.nCount, t.nWalkEnd, t.nWalked});
    }
    if (t.nCount < 0)
    {
        // The count carries a failure code negated, so the sign is turned back before the code is
        // described.
        snprintf(sz, sizeof sz, "no usable archive: %d (%s)", -t.nCount, DescribeArchiveResult(-t.nCount));
    }
    else if (t.nFailedMembers > 0)
    {
        snprintf(sz, sizeof sz, "%d of %d members fail, the first is member %d: %d (%s)", t.nFailedMembers,
                 t.nCount, t.nFirstFailure, t.nFirstCode, DescribeArchiveResult(t.nFirstCode));
    }
    else if (t.nWalkEnd != 0)
    {
        snprintf(sz, sizeof sz,
                 "the archive does not end with its end-of-archive header: the header after member %d gives "
                 "%d (%s); only the %d members before it would be unpacked",
                 t.nCount, t.nWalkEnd, DescribeArchiveResult(t.nWalkEnd), t.nCount);
    }
    else
    {
        return std::string();
    }
    return sz;
}
