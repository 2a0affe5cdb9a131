// Method 4: LZ77 matches coded with fixed variable-length codes. A length code is up to 7 one bits (ended by
// a 0 bit unless there are 7) followed by as many value bits; a position code is up to 4 one bits (ended
// likewise) followed by 9 more value bits than there were one bits. The codes are read straight from the bit
// stream: the bits come in the stream's order whichever way they are buffered.
#include "arj/ArjBitInput.h"
#include "arj/ArjDecode.h"
#include "arj/ArjProcessor.h"
#include "arj/ArjReaderState.h"

namespace
{

// Number of leading one bits of the stream, at most nMax (1 to 8).
inline int LeadingOnes(const BitCursor& bits, int nMax)
{
    BitRegister v = ~bits.uBits | (static_cast<BitRegister>(1) << (kRegisterBits - 1 - nMax));
    if constexpr (sizeof(BitRegister) == sizeof(unsigned long long))
    {
        return __builtin_clzll(v);
    }
    else
    {
        return __builtin_clz(v);
    }
}

// 0 for a literal, else the match length minus 2 (1 to 254). Needs 14 bits in view.
inline uint32_t DecodeMethod4Length(BitCursor& bits)
{
    int w = LeadingOnes(bits, 7);
    bits.Drop(w < 7 ? w + 1 : 7);
    return (1u << w) - 1 + bits.GetOrZero(w);
}

// The match distance minus one, 0 to 15871. Needs 17 bits in view.
inline uint32_t DecodeMethod4Position(BitCursor& bits)
{
    int w = LeadingOnes(bits, 4);
    bits.Drop(w < 4 ? w + 1 : 4);
    return 512 * ((1u << w) - 1) + bits.Get(9 + w);
}

// A literal with its flag bit takes 9 bits, a match at most 14 + 17: a 32-bit register is refilled between
// the length and the position.
constexpr int kRefillsPerStep = kRegisterBits >= 64 ? 1 : 2;
constexpr ptrdiff_t kStepInputBytes =
    (kRefillsPerStep - 1) * static_cast<ptrdiff_t>(sizeof(BitRegister) - 1) +
    static_cast<ptrdiff_t>(sizeof(BitRegister));

template <bool kFast> inline void RefillForStep(BitCursor& bits)
{
    if constexpr (kFast)
    {
        bits.RefillFast();
    }
    else
    {
        bits.Ensure();
    }
}

// One literal (and any literals after it that are already in view, up to pbStop), or one match.
template <bool kFast>
__attribute__((always_inline)) inline void DecodeStep(BitCursor& bits, uint8_t*& pbNext,
                                                      const uint8_t* pbStop, DecodeOutput* pOut)
{
    RefillForStep<kFast>(bits);
    uint32_t c = DecodeMethod4Length(bits);
    if (c == 0)
    {
        *pbNext++ = static_cast<uint8_t>(bits.Get(8));
        // Further literals (a 0 bit and 8 bits each), with a refill whenever fewer bits are in view and the
        // input holds a register's worth.
        while (pbNext < pbStop)
        {
            if (bits.nCount < 9)
            {
                if (!kFast || bits.pbEnd - bits.pbNext < static_cast<ptrdiff_t>(sizeof(BitRegister)))
                {
                    break;
                }
                bits.RefillFast();
            }
            if ((bits.uBits >> (kRegisterBits - 1)) != 0)
            {
                // A match ends the run: with a 64-bit register it is decoded in this step once the register
                // holds its length and position codes (14 + 17 bits).
                if constexpr (kFast && kRefillsPerStep == 1)
                {
                    if (bits.nCount < 31)
                    {
                        if (bits.pbEnd - bits.pbNext < static_cast<ptrdiff_t>(sizeof(BitRegister)))
                        {
                            return;
                        }
                        bits.RefillFast();
                    }
                    c = DecodeMethod4Length(bits);
                    break;
                }
                return;
            }
            bits.Drop(1);
            *pbNext++ = static_cast<uint8_t>(bits.Get(8));
        }
        if (c == 0)
        {
            return;
        }
    }
    if constexpr (kRefillsPerStep > 1)
    {
        RefillForStep<kFast>(bits);
    }
    uint32_t nLength = c + 2;
    uint32_t nDistance = DecodeMethod4Position(bits) + 1;
    ClearHistoryFrom(pOut, pbNext - nDistance);
    CopyMatch(pbNext, nDistance, nLength);
    pbNext += nLength;
}

// The member's decoding loop, built twice: for the baseline processor and for one with the BMI instructions.
__attribute__((always_inline)) inline int DecodeMethod4Body()
{
    DecodeOutput out;
    int nResult = StartDecoding(&out);
    // 64 bits: the size is an unsigned 32-bit number, past what a 32-bit build's machine word holds.
    int64_t nLeft = g_arj.dwOriginalSize;
    BitCursor bits;
    bits.Load();
    uint8_t* pbNext = out.pbNext;
    while (nResult == 0 && nLeft > 0)
    {
        nResult = FlushWhenFull(&out, pbNext);
        if (nResult != 0)
        {
            break;
        }
        // Steps up to the end of the member or of the output run, whichever comes first.
        uint8_t* pbRunStart = pbNext;
        uint8_t* pbStop = nLeft < out.pbLimit - pbNext ? pbNext + nLeft : out.pbLimit;
        while (pbNext < pbStop && bits.pbEnd - bits.pbNext >= kStepInputBytes)
        {
            DecodeStep<true>(bits, pbNext, pbStop, &out);
        }
        if (pbNext < pbStop)
        {
            // The input block is nearly used up: one step that tests every refill.
            DecodeStep<false>(bits, pbNext, pbStop, &out);
        }
        nLeft -= pbNext - pbRunStart;
    }
    bits.Store();
    return FinishDecoding(&out, pbNext, nResult);
}

int DecodeMethod4Plain()
{
    return DecodeMethod4Body();
}

#ifdef ZN_X86_DISPATCH
ZN_TARGET_BMI int DecodeMethod4WithBmi()
{
    return DecodeMethod4Body();
}
#endif

} // namespace

int DecodeMethod4()
{
#ifdef ZN_X86_DISPATCH
    if (ProcessorHasBitManipulation())
    {
        return DecodeMethod4WithBmi();
    }
#endif
    return DecodeMethod4Plain();
}
