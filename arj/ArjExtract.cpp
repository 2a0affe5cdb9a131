#include "arj/ArjExtract.h"

#include "arj/ArjBitInput.h"
#include "arj/ArjDecode.h"
#include "arj/ArjHeader.h"
#include "arj/ArjNamePart.h"
#include "arj/ArjReader.h"
#include "arj/ArjReaderState.h"
#include "arj/ArjWalkCache.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{

constexpr int kStoredChunk = 4096;
// Stored members are read in blocks of whole chunks: the first block ends at a multiple of kStoredChunk in the
// file, later ones are kStoredCopyBlock bytes.
constexpr int kStoredCopyBlock = 16 * kStoredChunk;

// Stream buffers of the two files (one call at a time on each thread, so one of each per thread suffices).
thread_local char s_abArchiveStreamBuffer[16384];
thread_local char s_abOutputStreamBuffer[65536];

void CloseArchive()
{
    if (g_arj.pArchiveFile != nullptr && g_arj.pArchiveFile != g_arj.pHeldArchive)
    {
        fclose(g_arj.pArchiveFile);
    }
    g_arj.pArchiveFile = nullptr;
}

// Copies a caller's string into a fixed buffer; false (with the buffer holding what fits) when it is too long.
bool CopyPath(char* pszTarget, size_t nCapacity, const char* pszSource)
{
    if (pszSource == nullptr)
    {
        pszSource = "";
    }
    size_t nLength = strnlen(pszSource, nCapacity);
    bool bFits = nLength < nCapacity;
    if (!bFits)
    {
        nLength = nCapacity - 1;
    }
    memcpy(pszTarget, pszSource, nLength);
    pszTarget[nLength] = '\0';
    return bFits;
}

// Sets up the state for a counting or an extraction call. False when the archive path does not fit (the call
// then gives kArjCannotOpen).
bool BeginCall(const char* pszArchivePath, bool bCountMode)
{
    BuildCrcTable();
    g_arj.pArchiveFile = nullptr;
    g_arj.pOutputFile = nullptr;
    g_arj.bCountMode = bCountMode ? 1 : 0;
    return CopyPath(g_arj.szArchivePath, sizeof g_arj.szArchivePath, pszArchivePath);
}

// Opens the archive and reads its main header; an extraction walk may resume where an earlier one stopped.
// True when the walk can start (nMemberCounter is set); otherwise *pnResult is the call's result.
bool OpenArchive(int32_t nMemberNumber, int* pnResult)
{
    ArjReaderState& s = g_arj;
    s.bArchiveReused = !s.bCountMode && s.pHeldArchive != nullptr && strcmp(s.szHeldPath, s.szArchivePath) == 0;
    if (s.bArchiveReused)
    {
        // The held stream is where the last call left it: the walk resumes from the remembered header or
        // starts from the file's start again (a seek there first would throw away the stream's buffer, which
        // often holds the header the walk resumes at).
        s.pArchiveFile = s.pHeldArchive;
        clearerr(s.pArchiveFile);
    }
    else
    {
        s.pArchiveFile = fopen(s.szArchivePath, "rb");
        if (s.pArchiveFile == nullptr)
        {
            *pnResult = kArjCannotOpen;
            return false;
        }
        setvbuf(s.pArchiveFile, s_abArchiveStreamBuffer, _IOFBF, sizeof s_abArchiveStreamBuffer);
        if (s.bHoldArchive && !s.bCountMode && s.pHeldArchive == nullptr)
        {
            s.pHeldArchive = s.pArchiveFile;
            memcpy(s.szHeldPath, s.szArchivePath, sizeof s.szHeldPath);
        }
    }
    if (!s.bCountMode)
    {
        StampOpenArchive();
        if (ResumeCachedWalk(nMemberNumber))
        {
            return true;
        }
    }
    if (s.bArchiveReused)
    {
        SeekArchive(0, SEEK_SET);
    }
    int64_t nStart = FindArchiveStart();
    if (nStart < 0)
    {
        *pnResult = ReportArchiveError(kArjNotAnArchive);
        return false;
    }
    s.nArchiveStart = nStart;
    SeekArchive(nStart, SEEK_SET);
    int nHeader = ReadArchiveHeader(true);
    if (nHeader != 1)
    {
        *pnResult = nHeader == 0 ? ReportArchiveError(kArjNoMembers) : nHeader;
        return false;
    }
    s.nMemberCounter = 0;
    return true;
}

int16_t RunCountingWalk(ArjMemberVisitor pfnVisit, void* pContext, int* pnWalkEnd, int32_t* pnWalked)
{
    int nResult;
    int nHeader = 0;
    if (!OpenArchive(0, &nResult))
    {
        *pnWalkEnd = nResult < 0 ? -nResult : nResult;
    }
    else
    {
        while ((nHeader = ReadArchiveHeader(false)) == 1)
        {
            g_arj.nMemberCounter++;
            if (pfnVisit != nullptr)
            {
                pfnVisit(pContext, g_arj.nMemberCounter, g_arj.wMethod, g_arj.dwOriginalSize,
                         g_arj.szMemberName);
            }
            SkipMemberData();
        }
        // A failing header gave its code negated (counting).
        *pnWalkEnd = nHeader < 0 ? -nHeader : nHeader;
        *pnWalked = g_arj.nMemberCounter;
        nResult = g_arj.nMemberCounter;
    }
    CloseArchive();
    return static_cast<int16_t>(nResult);
}

int RunExtractionWalk(int32_t nMemberNumber)
{
    ArjReaderState& s = g_arj;
    int nResult;
    if (OpenArchive(nMemberNumber, &nResult))
    {
        nResult = kArjMemberNotReached;
        while (ReadArchiveHeader(false) == 1)
        {
            s.nMemberCounter++;
            NoteMemberReached(s.nMemberCounter, TellArchive() + s.dwCompressedLeft);
            if (s.nMemberCounter == nMemberNumber)
            {
                nResult = ExtractCurrentMember();
                break;
            }
            SkipMemberData();
        }
    }
    CloseArchive();
    return nResult;
}

int OpenOutputFile()
{
    ArjReaderState& s = g_arj;
    if (s.bRequestedOutputTooLong)
    {
        return ReportArchiveError(kArjCannotOpen);
    }
    s.pOutputFile = fopen(s.szOutputPath, s.nFileType == 1 ? "w" : "wb");
    if (s.pOutputFile == nullptr)
    {
        return ReportArchiveError(kArjCannotOpen);
    }
    // Binary members arrive in large blocks that the stream would only copy: they go to the file unbuffered.
    if (s.nFileType == 1)
    {
        setvbuf(s.pOutputFile, s_abOutputStreamBuffer, _IOFBF, sizeof s_abOutputStreamBuffer);
    }
    else
    {
        setvbuf(s.pOutputFile, nullptr, _IONBF, 0);
    }
    return 0;
}

} // namespace

int64_t TellArchive()
{
#ifdef _WIN32
    return _ftelli64(g_arj.pArchiveFile);
#else
    return ftello(g_arj.pArchiveFile);
#endif
}

bool SeekArchive(int64_t nOffset, int nWhence)
{
#ifdef _WIN32
    return _fseeki64(g_arj.pArchiveFile, nOffset, nWhence) == 0;
#else
    return fseeko(g_arj.pArchiveFile, nOffset, nWhence) == 0;
#endif
}

bool PositionUntouchedArchive(int64_t nOffset)
{
    // The descriptor, not the stream: a stream seek reads the bytes from the start of the buffer's block up to
    // the offset first, one more read per call.
#ifdef _WIN32
    return _lseeki64(_fileno(g_arj.pArchiveFile), nOffset, SEEK_SET) == nOffset;
#else
    return lseek(fileno(g_arj.pArchiveFile), static_cast<off_t>(nOffset), SEEK_SET) == nOffset;
#endif
}

int ReportArchiveError(int nCode)
{
    if (nCode != kArjCannotOpen)
    {
        CloseArchive();
    }
    return g_arj.bCountMode ? -nCode : nCode;
}

int CheckMemberSupported()
{
    ArjReaderState& s = g_arj;
    int nCode = 0;
    if (s.bMinVersion > 3)
    {
        nCode = kArjNewerVersion;
    }
    else if (s.bFlags & 0x01)
    {
        nCode = kArjEncrypted;
    }
    else if (s.wMethod > 4 || (s.wMethod == 4 && s.bArchiverVersion == 1))
    {
        nCode = kArjUnsupportedMethod;
    }
    else if (s.nFileType != 0 && s.nFileType != 1)
    {
        nCode = kArjUnsupportedType;
    }
    return nCode == 0 ? 0 : ReportArchiveError(nCode);
}

bool SkipArchiveBytes(int64_t nBytes)
{
    // A seek costs a system call even within the stream's buffer, and some C libraries throw the buffer away
    // with it; the bytes of a short skip are usually in that buffer already, so they are read past instead.
    if (nBytes > static_cast<int64_t>(sizeof s_abArchiveStreamBuffer))
    {
        return SeekArchive(nBytes, SEEK_CUR);
    }
    uint8_t abSkipped[4096];
    while (nBytes > 0)
    {
        size_t nChunk = nBytes < static_cast<int64_t>(sizeof abSkipped) ? static_cast<size_t>(nBytes)
                                                                          : sizeof abSkipped;
        if (fread(abSkipped, 1, nChunk, g_arj.pArchiveFile) != nChunk)
        {
            // Past the end, as a seek would have gone: the next read finds the end of the file.
            return true;
        }
        nBytes -= static_cast<int64_t>(nChunk);
    }
    return true;
}

void SkipMemberData() { SkipArchiveBytes(g_arj.dwCompressedLeft); }

int CopyStoredMember()
{
    ArjReaderState& s = g_arj;
    uint8_t* pbBuffer = static_cast<uint8_t*>(malloc(kStoredCopyBlock));
    if (pbBuffer == nullptr)
    {
        return kArjOutOfMemory;
    }
    int nResult = 0;
    int64_t nPos = TellArchive();
    while (s.dwCompressedLeft > 0 && nResult == 0)
    {
        uint32_t nBlock = kStoredCopyBlock - static_cast<uint32_t>(nPos % kStoredChunk);
        if (nBlock > s.dwCompressedLeft)
        {
            nBlock = s.dwCompressedLeft;
        }
        size_t nGot = fread(pbBuffer, 1, nBlock, s.pArchiveFile);
        size_t nUsable = nGot;
        if (nGot < nBlock)
        {
            // Only the chunks that arrived whole are written.
            int64_t nChunkEnd = (nPos + static_cast<int64_t>(nGot)) / kStoredChunk * kStoredChunk;
            nUsable = nChunkEnd > nPos ? static_cast<size_t>(nChunkEnd - nPos) : 0;
            nResult = kArjUnexpectedEnd;
        }
        s.dwCompressedLeft -= nBlock;
        nPos += nBlock;
        if (nUsable > 0 && WriteMemberOutput(pbBuffer, nUsable) != 0)
        {
            nResult = kArjWriteFailed;
        }
    }
    free(pbBuffer);
    return nResult;
}

int WriteMemberOutput(const uint8_t* pbBytes, size_t nLength)
{
    ArjReaderState& s = g_arj;
    UpdateCrc(pbBytes, nLength);
    if (s.nFileType == 1 && s.bHostSystem != 2)
    {
        // 7-bit text: bit 7 of every byte is cleared on the way out; the CRC has seen the bytes unchanged.
        uint8_t abChunk[4096];
        while (nLength > 0)
        {
            size_t n = nLength < sizeof abChunk ? nLength : sizeof abChunk;
            for (size_t i = 0; i < n; i++)
            {
                abChunk[i] = pbBytes[i] & 0x7F;
            }
            if (fwrite(abChunk, 1, n, s.pOutputFile) != n)
            {
                return kArjWriteFailed;
            }
            pbBytes += n;
            nLength -= n;
        }
        return 0;
    }
    // Text members go through the text-mode stream, which writes each line feed as the platform wants it.
    return fwrite(pbBytes, 1, nLength, s.pOutputFile) == nLength ? 0 : kArjWriteFailed;
}

int ExtractCurrentMember()
{
    ArjReaderState& s = g_arj;
    bool bNamePartWhole = TakeNamePart();
    const char* pszOutput = s.szRequestedOutput[0] != '\0' ? s.szRequestedOutput : s.szNamePart;
    CopyPath(s.szOutputPath, sizeof s.szOutputPath, pszOutput);

    int nResult = CheckMemberSupported();
    if (nResult != 0)
    {
        return nResult;
    }
    // A name part that is cut, or would leave the destination folder or name a device, is refused whether
    // or not the caller gave an output path: callers join the name part handed back to their folder.
    if (!bNamePartWhole || !IsSafeNamePart(s.szNamePart))
    {
        return ReportArchiveError(kArjDamagedHeader);
    }
    nResult = OpenOutputFile();
    if (nResult != 0)
    {
        return nResult;
    }

    s.dwCrc = 0xFFFFFFFFu;
    ResetDecoderTables();
    switch (s.wMethod)
    {
    case 0:
        nResult = CopyStoredMember();
        break;
    case 4:
        nResult = DecodeMethod4();
        break;
    default:
        nResult = DecodeMethods1To3();
        break;
    }
    // A stream that cannot flush its last bytes failed to write them.
    if (fclose(s.pOutputFile) != 0 && nResult == 0)
    {
        nResult = kArjWriteFailed;
    }
    s.pOutputFile = nullptr;
    if (nResult != 0)
    {
        return ReportArchiveError(nResult);
    }
    return ~s.dwCrc == s.dwMemberCrc ? 0 : ReportArchiveError(kArjDataCrcMismatch);
}

void HoldArchiveOpen() { g_arj.bHoldArchive = true; }

void ReleaseHeldArchive()
{
    ArjReaderState& s = g_arj;
    s.bHoldArchive = false;
    if (s.pHeldArchive != nullptr)
    {
        fclose(s.pHeldArchive);
        s.pHeldArchive = nullptr;
    }
}

int16_t CountArchiveMembers(const char* archivePath) { return ListArchiveMembers(archivePath, nullptr, nullptr); }

int16_t ListArchiveMembers(const char* archivePath, ArjMemberVisitor pfnVisit, void* pContext, int* pnWalkEnd,
                           int32_t* pnWalked)
{
    int nWalkEnd = kArjCannotOpen;
    int16_t nResult = kArjCannotOpen;
    int32_t nWalked = 0;
    if (BeginCall(archivePath, true))
    {
        nResult = RunCountingWalk(pfnVisit, pContext, &nWalkEnd, &nWalked);
    }
    if (pnWalkEnd != nullptr)
    {
        *pnWalkEnd = nWalkEnd;
    }
    if (pnWalked != nullptr)
    {
        *pnWalked = nWalked;
    }
    return nResult;
}

int16_t ExtractArchiveMember(const char* archivePath, int32_t memberNumber, const char* outputPath, char* nameOut)
{
    int nResult = kArjCannotOpen;
    if (BeginCall(archivePath, false))
    {
        g_arj.bRequestedOutputTooLong =
            !CopyPath(g_arj.szRequestedOutput, sizeof g_arj.szRequestedOutput, outputPath);
        nResult = RunExtractionWalk(memberNumber);
    }
    if (nameOut != nullptr)
    {
        memcpy(nameOut, g_arj.szNamePart, strlen(g_arj.szNamePart) + 1);
    }
    return static_cast<int16_t>(nResult);
}

const char* DescribeArchiveResult(int nCode)
{
    switch (nCode)
    {
    case kArjSuccess:
        return "member extracted";
    case kArjMemberNotReached:
        return "member not in the archive";
    case kArjNoMembers:
        return "the archive ends at its start";
    case kArjDamagedHeader:
        return "damaged header, or a member name that cannot be used safely";
    case kArjBadCodeTable:
        return "damaged compressed data";
    case kArjCannotOpen:
        return "cannot open the archive or the output file";
    case kArjUnexpectedEnd:
        return "the archive file ends too early";
    case kArjWriteFailed:
        return "writing the output file failed";
    case kArjDataCrcMismatch:
        return "CRC-32 of the extracted data does not match";
    case kArjEncrypted:
        return "the member is encrypted";
    case kArjHeaderCrcMismatch:
        return "header CRC does not match";
    case kArjOutOfMemory:
        return "not enough memory";
    case kArjNotAnArchive:
        return "no ARJ archive found";
    case kArjUnsupportedMethod:
        return "unsupported compression method";
    case kArjUnsupportedType:
        return "unsupported file type (for example a folder entry)";
    case kArjNewerVersion:
        return "the member needs a newer extractor";
    default:
        return "unknown result";
    }
}
