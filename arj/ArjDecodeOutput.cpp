#include "arj/ArjDecode.h"
#include "arj/ArjBitInput.h"
#include "arj/ArjExtract.h"
#include "arj/ArjReader.h"

#include <cstdlib>

namespace
{

// Bytes written out at a time: a whole number of windows.
constexpr int kOutputRun = 8 * kWindowSize;
// Room past pbLimit for the last match before a flush and the overrun of CopyMatch.
constexpr int kOutputSlack = 2 * kMaxMatch;

} // namespace

int OpenDecodeOutput(DecodeOutput* pOut)
{
    g_arj.pWindow = static_cast<uint8_t*>(malloc(kWindowSize + kOutputRun + kOutputSlack));
    if (g_arj.pWindow == nullptr)
    {
        return kArjOutOfMemory;
    }
    pOut->pbStart = g_arj.pWindow + kWindowSize;
    pOut->pbNext = pOut->pbStart;
    pOut->pbLimit = pOut->pbStart + kOutputRun;
    pOut->pbDefined = pOut->pbStart;
    return 0;
}

int FlushDecodeOutput(DecodeOutput* pOut)
{
    if (WriteMemberOutput(pOut->pbStart, kOutputRun) != 0)
    {
        return kArjWriteFailed;
    }
    size_t nSpill = static_cast<size_t>(pOut->pbNext - pOut->pbLimit);
    memmove(g_arj.pWindow, pOut->pbLimit - kWindowSize, kWindowSize + nSpill);
    pOut->pbNext = pOut->pbStart + nSpill;
    pOut->pbDefined = g_arj.pWindow; // the history is now output of the member
    return 0;
}

int CloseDecodeOutput(DecodeOutput* pOut, int nResult)
{
    if (g_arj.pWindow == nullptr)
    {
        return nResult;
    }
    size_t nPending = static_cast<size_t>(pOut->pbNext - pOut->pbStart);
    if (nResult != 0 && nResult != kArjWriteFailed)
    {
        nPending -= nPending % kWindowSize;
    }
    if (nResult != kArjWriteFailed && nPending > 0 && WriteMemberOutput(pOut->pbStart, nPending) != 0 &&
        nResult == 0)
    {
        nResult = kArjWriteFailed;
    }
    free(g_arj.pWindow);
    g_arj.pWindow = nullptr;
    return nResult;
}

int StartDecoding(DecodeOutput* pOut)
{
    int nResult = OpenDecodeOutput(pOut);
    return nResult != 0 ? nResult : InitBitInput();
}

int FinishDecoding(DecodeOutput* pOut, uint8_t* pbNext, int nResult)
{
    pOut->pbNext = pbNext;
    ReleaseBitInput();
    return CloseDecodeOutput(pOut, nResult);
}
