/*
 * Keeps a single record in g_arj.cache of how far the last walk got, and lets a later call start
 * from there if the open file still matches it. StampOpenArchive must run after an open and before
 * the other steps, because ResumeCachedWalk compares g_arj.archiveStamp with the record and
 * NoteMemberReached copies it in. Each noted member overwrites the one before.
 */
#include "arj/ArjWalkCache.h"

#include "arj/ArjExtract.h"
#include "arj/ArjReaderState.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace
{

// An unknown stamp matches nothing, not even another unknown one, so a failed query leads to a
// full walk.
bool SameStamp(const ArjFileStamp& a, const ArjFileStamp& b)
{
    return a.bKnown && b.bKnown && a.nSize == b.nSize && a.nWriteTime == b.nWriteTime &&
           a.nChangeTime == b.nChangeTime && a.nVolume == b.nVolume && a.nFileId == b.nFileId;
}

} // namespace

void StampOpenArchive()
{
    ArjFileStamp& stamp = g_arj.archiveStamp;
    // Cleared first, so a failed query cannot leave the previous archive's identity behind.
    stamp = ArjFileStamp{};
#ifdef _WIN32
    HANDLE hFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(g_arj.pArchiveFile)));
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (hFile == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(hFile, &info) ||
        !GetFileInformationByHandleEx(hFile, FileBasicInfo, &basic, sizeof(basic)))
    {
        return;
    }
    stamp.nSize = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.nWriteTime =
        (static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.nChangeTime = basic.ChangeTime.QuadPart;
    stamp.nVolume = info.dwVolumeSerialNumber;
    stamp.nFileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
#else
    struct stat st;
    if (fstat(fileno(g_arj.pArchiveFile), &st) != 0)
    {
        return;
    }
    stamp.nSize = st.st_size;
    // Whole nanoseconds: 2 s and 5 ns become 2000000005.
    stamp.nWriteTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.nChangeTime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.nVolume = static_cast<uint64_t>(st.st_dev);
    stamp.nFileId = static_cast<uint64_t>(st.st_ino);
#endif
    stamp.bKnown = true;
}

bool ResumeCachedWalk(int32_t nMemberNumber)
{
    ArjReaderState& s = g_arj;
    const ArjWalkCache& c = s.cache;
    // With 5 members done, a request for member 5 needs a header that lies before nNextHeader and
    // is refused, while member 6 can resume.
    if (!c.bValid || nMemberNumber <= c.nMembersDone || !SameStamp(c.stamp, s.archiveStamp) ||
        strcmp(c.szArchivePath, s.szArchivePath) != 0)
    {
        return false;
    }
    // A held stream has been read before: only a stream seek keeps its buffer right, and the stream is usually
    // where the walk resumes already (the last call stopped after its member's data).
    bool bPositioned = s.bArchiveReused ? TellArchive() == c.nNextHeader || SeekArchive(c.nNextHeader, SEEK_SET)
                                        : PositionUntouchedArchive(c.nNextHeader);
    if (!bPositioned)
    {
        // A failed attempt may have moved the stream, and the caller's full walk starts at offset
        // 0.
        SeekArchive(0, SEEK_SET);
        return false;
    }
    // The search, the main header and member headers 1 to nMembersDone gave the same results last time.
    s.nArchiveStart = c.nArchiveStart;
    s.nMemberCounter = c.nMembersDone;
    return true;
}

void NoteMemberReached(int32_t nMember, int64_t nNextHeader)
{
    ArjReaderState& s = g_arj;
    ArjWalkCache& c = s.cache;
    if (!s.archiveStamp.bKnown)
    {
        c.bValid = false;
        return;
    }
    c.bValid = true;
    // Copies the cache array's full size, so the source array must be at least as large.
    memcpy(c.szArchivePath, s.szArchivePath, sizeof c.szArchivePath);
    c.stamp = s.archiveStamp;
    c.nArchiveStart = s.nArchiveStart;
    c.nMembersDone = nMember;
    c.nNextHeader = nNextHeader;
}

void ForgetCachedWalk() { g_arj.cache.bValid = false; }
