// The decoders for compressed members and the output buffer they share.
#pragma once

#include "arj/ArjReaderState.h"

#include <cstdint>
#include <cstring>

// Decodes the member whose header was just read, producing at least dwOriginalSize bytes through
// WriteMemberOutput. 0, or kArjBadCodeTable (damaged code data), kArjWriteFailed (writing failed) or
// kArjOutOfMemory (no memory).
int DecodeMethods1To3();
int DecodeMethod4();

// Longest match of either decoder.
constexpr int kMaxMatch = 256;

// The decoders' output. In place of a circular window of kWindowSize bytes that is written out each time it
// fills, the decoders produce into a linear buffer that keeps the last kWindowSize bytes produced in front of
// the bytes not yet written; a match (distance at most kWindowSize) therefore never wraps. Bytes before the
// member's first byte read as 0; they are cleared only when a match reaches them. The file receives the same
// bytes in the same order, and a member that fails leaves exactly the whole windows of kWindowSize bytes that
// a circular window would have written.
struct DecodeOutput
{
    uint8_t* pbStart;   // first byte not yet written; kWindowSize bytes of history lie before it
    uint8_t* pbNext;    // next byte to produce
    uint8_t* pbLimit;   // once pbNext reaches this, the buffer is written out
    uint8_t* pbDefined; // the bytes from here up to pbNext are produced or cleared
};

// Sets up the output buffer (g_arj.pWindow) and the bit input for a member: 0, or kArjOutOfMemory.
int StartDecoding(DecodeOutput* pOut);
// Releases both, after writing what the member left in the buffer (see CloseDecodeOutput).
int FinishDecoding(DecodeOutput* pOut, uint8_t* pbNext, int nResult);
// 0, or kArjOutOfMemory. Allocates g_arj.pWindow.
int OpenDecodeOutput(DecodeOutput* pOut);
// Writes out the full buffer and moves the history and any bytes past pbLimit to the front: 0 or
// kArjWriteFailed.
int FlushDecodeOutput(DecodeOutput* pOut);
// Writes what the member left in the buffer (all of it after success, only whole windows after a failure)
// and releases the buffer. The result is nResult, or kArjWriteFailed when the final write fails.
int CloseDecodeOutput(DecodeOutput* pOut, int nResult);

// Writes the buffer out once the decoder's next byte (pbNext, kept in a register by the decoder) reaches its
// limit: 0 or kArjWriteFailed.
inline int FlushWhenFull(DecodeOutput* pOut, uint8_t*& pbNext)
{
    if (pbNext < pOut->pbLimit)
    {
        return 0;
    }
    pOut->pbNext = pbNext;
    int nResult = FlushDecodeOutput(pOut);
    pbNext = pOut->pbNext;
    return nResult;
}

// A match's source lies before the bytes produced so far: the history it reaches reads as 0.
inline void ClearHistoryFrom(DecodeOutput* pOut, uint8_t* pbSource)
{
    if (pbSource < pOut->pbDefined)
    {
        memset(pbSource, 0, static_cast<size_t>(pOut->pbDefined - pbSource));
        pOut->pbDefined = pbSource;
    }
}

// Copies a match of nLength bytes (3 to kMaxMatch) from nDistance bytes back (1 to kWindowSize), with the
// effect of a byte-by-byte copy where the two overlap. May write up to 15 bytes past the match, into bytes
// not yet produced.
inline void CopyMatch(uint8_t* pbDest, uint32_t nDistance, uint32_t nLength)
{
    const uint8_t* pbSource = pbDest - nDistance;
    if (nDistance >= 16)
    {
        for (uint32_t k = 0; k < nLength; k += 16)
        {
            memcpy(pbDest + k, pbSource + k, 16);
        }
    }
    else if (nDistance >= 8)
    {
        for (uint32_t k = 0; k < nLength; k += 8)
        {
            memcpy(pbDest + k, pbSource + k, 8);
        }
    }
    else
    {
        // A short distance repeats the first nDistance bytes. Byte k equals byte k - nStride for any multiple
        // nStride of the distance, once byte k - nStride lies in that pattern or after it; with a stride of 8
        // or more the copy then goes on in 8-byte steps whose source and destination do not overlap.
        static constexpr uint8_t kStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        uint32_t nStride = kStride[nDistance];
        uint32_t nHead = nStride - nDistance;
        for (uint32_t k = 0; k < nHead; k++)
        {
            pbDest[k] = pbSource[k];
        }
        for (uint32_t k = nHead; k < nLength; k += 8)
        {
            memcpy(pbDest + k, pbDest + k - nStride, 8);
        }
    }
}
