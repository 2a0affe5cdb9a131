#include "StampStream.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
// Large enough that the copy runs at the disk's pace, small enough to stay a few MB resident.
constexpr size_t kCopyChunk = 1 << 20;
} // namespace

bool FileLength(const char* pszPath, uint64_t* pqwLength)
{
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(pszPath, &st) != 0)
        return false;
#else
    struct stat st;
    if (stat(pszPath, &st) != 0)
        return false;
#endif
    *pqwLength = uint64_t(st.st_size);
    return true;
}

bool CopyStream(FILE* pIn, uint64_t qwLength, FILE* pOut)
{
    uint8_t* pbChunk = static_cast<uint8_t*>(malloc(kCopyChunk));
    if (pbChunk == nullptr)
        return false;
    bool bOk = true;
    while (bOk && qwLength > 0)
    {
        size_t cb = qwLength < kCopyChunk ? size_t(qwLength) : kCopyChunk;
        bOk = fread(pbChunk, 1, cb, pIn) == cb && fwrite(pbChunk, 1, cb, pOut) == cb;
        qwLength -= cb;
    }
    free(pbChunk);
    return bOk;
}
