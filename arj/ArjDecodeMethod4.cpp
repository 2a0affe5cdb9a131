// Method 4: LZ77 matches coded with fixed variable-length codes. A length code is up to 7 one bits (ended by a
// 0 bit unless there are 7) followed by as many value bits; a position code is up to 4 one bits (ended likewise)
// followed by 9 more value bits than there were one bits. The codes are read straight from the bit stream: the
// bits come in the stream's order whichever way they are buffered.
#include "arj/ArjBitInput.h"
#include "arj/ArjDecode.h"
#include "arj/ArjReaderState.h"

namespace
{

// Number of leading one bits of the stream, at most nMax (1 to 8).
inline int LeadingOnes(const BitCursor& bits, int nMax)
{
    return __builtin_clzll(~bits.qwBits | (1ull << (63 - nMax)));
}

} // namespace

// 0 for a literal, else the match length minus 2 (1 to 254). Needs 14 bits in view.
inline int DecodeMethod4Length(BitCursor& bits)
{
    int w = LeadingOnes(bits, 7);
    bits.Drop(w < 7 ? w + 1 : 7);
    return w == 0 ? 0 : static_cast<int>((1u << w) - 1 + bits.Get(w));
}

// The match distance minus one, 0 to 15871. Needs 17 bits in view.
inline int DecodeMethod4Position(BitCursor& bits)
{
    int w = LeadingOnes(bits, 4);
    bits.Drop(w < 4 ? w + 1 : 4);
    return static_cast<int>(512 * ((1u << w) - 1) + bits.Get(9 + w));
}

int DecodeMethod4()
{
    DecodeOutput out;
    int nResult = StartDecoding(&out);
    int64_t nLeft = g_arj.dwOriginalSize;
    BitCursor bits;
    bits.Load();
    uint8_t* pbNext = out.pbNext;
    while (nResult == 0 && nLeft > 0)
    {
        bits.Ensure();
        int c = DecodeMethod4Length(bits);
        if (c == 0)
        {
            *pbNext++ = static_cast<uint8_t>(bits.Get(8));
            nLeft--;
            // Further literals (a 0 bit and 8 bits each) while their 9 bits are in view.
            while (nLeft > 0 && bits.nCount >= 9 && (bits.qwBits >> 63) == 0)
            {
                bits.Drop(1);
                *pbNext++ = static_cast<uint8_t>(bits.Get(8));
                nLeft--;
            }
        }
        else
        {
            uint32_t nLength = static_cast<uint32_t>(c) + 2;
            CopyMatch(pbNext, static_cast<uint32_t>(DecodeMethod4Position(bits)) + 1, nLength);
            pbNext += nLength;
            nLeft -= nLength;
        }
        nResult = FlushWhenFull(&out, pbNext);
    }
    return FinishDecoding(&out, pbNext, nResult);
}
