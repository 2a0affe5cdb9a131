#include "arj/ArjHeader.h"

#include "arj/ArjBitInput.h"
#include "arj/ArjExtract.h"
#include "arj/ArjReader.h"
#include "arj/ArjReaderState.h"

#include <cstring>

namespace
{

constexpr int64_t kSearchLimit = 500000;

// Reads N basic header bytes into abHeader with one block read and runs those that arrived through the CRC.
void ReadBasicHeaderBytes(int nSize)
{
    g_arj.dwCrc = 0xFFFFFFFFu;
    size_t nGot = fread(g_arj.abHeader, 1, static_cast<size_t>(nSize), g_arj.pArchiveFile);
    UpdateCrc(g_arj.abHeader, nGot);
}

uint32_t HeaderDword(int nOffset)
{
    const uint8_t* pb = g_arj.abHeader + nOffset;
    return pb[0] | (pb[1] << 8) | (pb[2] << 16) | (static_cast<uint32_t>(pb[3]) << 24);
}

// The fixed fields, the first-part size and the name's zero byte must all lie inside the basic header;
// otherwise the fields would come from bytes of an earlier header.
bool BasicHeaderIsWhole(int nSize)
{
    int nNameStart = g_arj.abHeader[0];
    if (nSize < kFixedHeaderFields || nNameStart >= nSize)
    {
        return false;
    }
    return memchr(g_arj.abHeader + nNameStart, 0, static_cast<size_t>(nSize - nNameStart)) != nullptr;
}

void TakeHeaderFields()
{
    ArjReaderState& s = g_arj;
    const uint8_t* pb = s.abHeader;
    s.bFirstPartSize = pb[0];
    s.bArchiverVersion = pb[1];
    s.bMinVersion = pb[2];
    s.bHostSystem = pb[3];
    s.bFlags = pb[4];
    s.wMethod = pb[5];
    s.nFileType = pb[6];
    s.dwCompressedLeft = HeaderDword(12);
    s.dwOriginalSize = HeaderDword(16);
    s.dwMemberCrc = HeaderDword(20);
    s.nEntryPos = static_cast<int16_t>(pb[24] | (pb[25] << 8));

    const char* pszName = reinterpret_cast<const char*>(pb + s.bFirstPartSize);
    size_t nLength = strnlen(pszName, kMemberNameSize - 1);
    memcpy(s.szMemberName, pszName, nLength);
    s.szMemberName[nLength] = '\0';
    if (s.bHostSystem != 2)
    {
        for (size_t i = 0; i < nLength; i++)
        {
            s.szMemberName[i] = static_cast<char>(s.szMemberName[i] & 0x7F);
        }
    }
}

} // namespace

int ReadArchiveByte()
{
    int c = getc(g_arj.pArchiveFile);
    return c == EOF ? -1 : c;
}

bool ReadArchiveWord(uint16_t* pwValue)
{
    int lo = ReadArchiveByte();
    int hi = ReadArchiveByte();
    if (lo < 0 || hi < 0)
    {
        return false;
    }
    *pwValue = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

bool ReadArchiveDword(uint32_t* pdwValue)
{
    uint16_t lo;
    uint16_t hi;
    if (!ReadArchiveWord(&lo) || !ReadArchiveWord(&hi))
    {
        return false;
    }
    *pdwValue = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
}

int64_t FindArchiveStart()
{
    int64_t nPos = TellArchive();
    if (nPos < 0 || !SeekArchive(0, SEEK_END))
    {
        return -1;
    }
    int64_t nLimit = TellArchive() - 2;
    if (nLimit > kSearchLimit)
    {
        nLimit = kSearchLimit;
    }
    while (nPos < nLimit)
    {
        // Scan for the bytes 60 EA with the 60 below the limit.
        if (!SeekArchive(nPos, SEEK_SET))
        {
            return -1;
        }
        int c = ReadArchiveByte();
        for (;;)
        {
            if (c < 0)
            {
                return -1;
            }
            if (c == (kHeaderId & 0xFF))
            {
                c = ReadArchiveByte();
                if (c == (kHeaderId >> 8))
                {
                    break;
                }
                nPos++;
            }
            else
            {
                nPos++;
                c = ReadArchiveByte();
            }
            if (nPos >= nLimit)
            {
                return -1;
            }
        }

        uint16_t wSize;
        if (!ReadArchiveWord(&wSize))
        {
            return -1;
        }
        if (wSize <= kMaxBasicHeaderSize)
        {
            ReadBasicHeaderBytes(wSize);
            uint32_t dwStored;
            if (!ReadArchiveDword(&dwStored))
            {
                return -1;
            }
            if (~g_arj.dwCrc == dwStored)
            {
                SeekArchive(nPos, SEEK_SET);
                return nPos;
            }
        }
        nPos++; // a false candidate: resume one byte after its 0x60
    }
    return -1;
}

int ReadArchiveHeader(bool bMainHeader)
{
    ArjReaderState& s = g_arj;
    uint16_t wId;
    if (!ReadArchiveWord(&wId))
    {
        return ReportArchiveError(kArjUnexpectedEnd);
    }
    if (wId != kHeaderId)
    {
        return ReportArchiveError(bMainHeader ? kArjNotAnArchive : kArjDamagedHeader);
    }
    if (!ReadArchiveWord(&s.wHeaderSize))
    {
        return ReportArchiveError(kArjUnexpectedEnd);
    }
    if (s.wHeaderSize == 0)
    {
        return 0;
    }
    if (s.wHeaderSize > kMaxBasicHeaderSize)
    {
        return ReportArchiveError(kArjDamagedHeader);
    }
    ReadBasicHeaderBytes(s.wHeaderSize);
    uint32_t dwStored;
    if (!ReadArchiveDword(&dwStored))
    {
        return ReportArchiveError(kArjUnexpectedEnd);
    }
    if (~s.dwCrc != dwStored)
    {
        return ReportArchiveError(kArjHeaderCrcMismatch);
    }
    if (!BasicHeaderIsWhole(s.wHeaderSize))
    {
        return ReportArchiveError(kArjDamagedHeader);
    }
    TakeHeaderFields();

    // Extended headers are stepped over by seeking; their CRCs are never computed.
    uint16_t wExtSize;
    for (;;)
    {
        if (!ReadArchiveWord(&wExtSize))
        {
            return ReportArchiveError(kArjUnexpectedEnd);
        }
        if (wExtSize == 0)
        {
            break;
        }
        SkipArchiveBytes(static_cast<int64_t>(wExtSize) + 4);
    }
    return 1;
}
