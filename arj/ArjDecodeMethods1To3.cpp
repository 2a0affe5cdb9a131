// Methods 1 to 3: LZ77 matches over a 26624-byte window, coded with static Huffman codes sent at the start of
// each block.
#include "arj/ArjBitInput.h"
#include "arj/ArjDecode.h"
#include "arj/ArjReaderState.h"

namespace
{

constexpr int kBadCodeTable = 102;

// Follows the overflow tree from node j while j is a node (nSymbols or more), testing the bits of the 16-bit
// view from wMask down; a mask that has run out picks the left branch. Tables left over from damaged data can
// link nodes in a loop; a walk longer than there are nodes is one, and gives -1.
inline int WalkOverflowTree(int j, int nSymbols, uint32_t wMask, uint32_t wView)
{
    const ArjReaderState& s = g_arj;
    for (int nSteps = 0; j >= nSymbols; nSteps++)
    {
        if (nSteps == kTreeNodes)
        {
            return -1;
        }
        j = (wView & wMask) ? s.awRight[j] : s.awLeft[j];
        wMask >>= 1;
    }
    return j;
}

// A tree sent as a constant: no lengths, and every lookup yields c without taking bits.
void SetConstantTree(uint8_t* pbLengths, int nSymbols, uint16_t* pwTable, int nEntries, uint16_t c)
{
    memset(pbLengths, 0, static_cast<size_t>(nSymbols));
    for (int i = 0; i < nEntries; i++)
    {
        pwTable[i] = c;
    }
}

} // namespace

// A canonical Huffman table: codes of up to tableBits bits fill table entries, longer codes continue from a
// table entry into the overflow tree (awLeft, awRight). 0, or 102 when the lengths do not form a code.
int BuildDecodeTable(int nSymbols, const uint8_t* pbLengths, int nTableBits, uint16_t* pwTable, int nTableEntries)
{
    ArjReaderState& s = g_arj;
    uint16_t awCount[kMaxCodeLength + 1] = {};
    uint16_t awStart[kMaxCodeLength + 2];
    uint16_t awWeight[kMaxCodeLength + 1];
    for (int i = 0; i < nSymbols; i++)
    {
        awCount[pbLengths[i]]++;
    }
    awStart[1] = 0;
    for (int L = 1; L <= kMaxCodeLength; L++)
    {
        awStart[L + 1] = static_cast<uint16_t>(awStart[L] + (awCount[L] << (kMaxCodeLength - L)));
    }
    if (awStart[kMaxCodeLength + 1] != 0)
    {
        return kBadCodeTable;
    }
    int nShift = kMaxCodeLength - nTableBits;
    for (int L = 1; L <= nTableBits; L++)
    {
        awStart[L] = static_cast<uint16_t>(awStart[L] >> nShift);
        awWeight[L] = static_cast<uint16_t>(1u << (nTableBits - L));
    }
    for (int L = nTableBits + 1; L <= kMaxCodeLength; L++)
    {
        awWeight[L] = static_cast<uint16_t>(1u << (kMaxCodeLength - L));
    }
    int k = awStart[nTableBits + 1] >> nShift;
    if (k != 0 && k != (1 << nTableBits))
    {
        for (int i = k; i < (1 << nTableBits); i++)
        {
            pwTable[i] = 0;
        }
    }
    int nNextNode = nSymbols;
    uint32_t wBitMask = 1u << (15 - nTableBits);
    for (int sym = 0; sym < nSymbols; sym++)
    {
        int L = pbLengths[sym];
        if (L == 0)
        {
            continue;
        }
        uint32_t code = awStart[L];
        uint32_t end = code + awWeight[L];
        if (L <= nTableBits)
        {
            if (end > static_cast<uint32_t>(nTableEntries))
            {
                return kBadCodeTable;
            }
            for (uint32_t i = code; i < end; i++)
            {
                pwTable[i] = static_cast<uint16_t>(sym);
            }
        }
        else
        {
            uint16_t* pwSlot = &pwTable[code >> nShift];
            for (int n = L - nTableBits; n > 0; n--)
            {
                if (*pwSlot >= kTreeNodes)
                {
                    return kBadCodeTable;
                }
                if (*pwSlot == 0)
                {
                    if (nNextNode >= kTreeNodes)
                    {
                        return kBadCodeTable;
                    }
                    *pwSlot = static_cast<uint16_t>(nNextNode);
                    s.awLeft[nNextNode] = 0;
                    s.awRight[nNextNode] = 0;
                    nNextNode++;
                }
                pwSlot = (code & wBitMask) ? &s.awRight[*pwSlot] : &s.awLeft[*pwSlot];
                code <<= 1;
            }
            *pwSlot = static_cast<uint16_t>(sym);
        }
        awStart[L] = static_cast<uint16_t>(end);
    }
    return 0;
}

// The pre-tree (19 symbols, three lengths then a 2-bit run of zero lengths) or the position tree (17).
int ReadSmallTreeLengths(int nSymbols, int nSpecialIndex)
{
    ArjReaderState& s = g_arj;
    int n = TakeBits(5);
    if (n == 0)
    {
        SetConstantTree(s.abSmallLengths, nSymbols, s.awSmallTable, 1 << kSmallTableBits, TakeBits(5));
        return 0;
    }
    if (n > nSymbols)
    {
        return kBadCodeTable;
    }
    int i = 0;
    while (i < n)
    {
        uint32_t wView = PeekBits16();
        int c = static_cast<int>(wView >> 13);
        if (c == 7)
        {
            for (uint32_t wMask = 1u << 12; wView & wMask; wMask >>= 1)
            {
                c++;
            }
        }
        if (c > kMaxCodeLength)
        {
            return kBadCodeTable;
        }
        FillBits(c < 7 ? 3 : c - 3);
        s.abSmallLengths[i++] = static_cast<uint8_t>(c);
        if (i == nSpecialIndex)
        {
            for (int r = TakeBits(2); r > 0; r--)
            {
                s.abSmallLengths[i++] = 0;
            }
        }
    }
    memset(s.abSmallLengths + i, 0, static_cast<size_t>(nSymbols - i));
    return BuildDecodeTable(nSymbols, s.abSmallLengths, kSmallTableBits, s.awSmallTable, 1 << kSmallTableBits);
}

int ReadLiteralTreeLengths()
{
    ArjReaderState& s = g_arj;
    int n = TakeBits(9);
    if (n == 0)
    {
        SetConstantTree(s.abLiteralLengths, kLiteralSymbols, s.awLiteralTable, 1 << kLiteralTableBits, TakeBits(9));
        return 0;
    }
    if (n > kLiteralSymbols)
    {
        return kBadCodeTable;
    }
    int i = 0;
    while (i < n)
    {
        uint32_t wView = PeekBits16();
        int c = WalkOverflowTree(s.awSmallTable[wView >> 8], kPreTreeSymbols, 0x80, wView);
        if (c < 0)
        {
            return kBadCodeTable;
        }
        FillBits(s.abSmallLengths[c]);
        if (c > 2)
        {
            s.abLiteralLengths[i++] = static_cast<uint8_t>(c - 2);
            continue;
        }
        int nZeros = c == 0 ? 1 : c == 1 ? TakeBits(4) + 3 : TakeBits(9) + 20;
        if (nZeros > kLiteralSymbols - i)
        {
            return kBadCodeTable;
        }
        memset(s.abLiteralLengths + i, 0, static_cast<size_t>(nZeros));
        i += nZeros;
    }
    memset(s.abLiteralLengths + i, 0, static_cast<size_t>(kLiteralSymbols - i));
    return BuildDecodeTable(kLiteralSymbols, s.abLiteralLengths, kLiteralTableBits, s.awLiteralTable,
                            1 << kLiteralTableBits);
}

namespace
{

constexpr uint32_t kNeedsTreeWalk = 0xFFFFFFFFu;

// Joins each table entry with its symbol's code length, so that the inner loop needs one lookup per code.
void BuildLookup(const uint16_t* pwTable, int nEntries, const uint8_t* pbLengths, int nSymbols, uint32_t* pdwLookup)
{
    for (int i = 0; i < nEntries; i++)
    {
        uint32_t j = pwTable[i];
        pdwLookup[i] = j < static_cast<uint32_t>(nSymbols) ? j | (static_cast<uint32_t>(pbLengths[j]) << 16)
                                                           : kNeedsTreeWalk;
    }
}

// BuildLookup for lengths that form a complete code, from the lengths alone: the table then holds each short
// code's symbol over its run of entries in canonical order, and a tree node in every entry after them. False
// for any other lengths (a constant tree, or counts that add up only modulo 2^16), which BuildLookup takes.
bool BuildLookupOfCompleteCode(const uint8_t* pbLengths, int nSymbols, int nTableBits, uint32_t* pdwLookup)
{
    uint32_t adwCount[kMaxCodeLength + 1] = {};
    for (int i = 0; i < nSymbols; i++)
    {
        adwCount[pbLengths[i]]++;
    }
    uint32_t dwSpan = 0;
    for (int L = 1; L <= kMaxCodeLength; L++)
    {
        dwSpan += adwCount[L] << (kMaxCodeLength - L);
    }
    if (dwSpan != 1u << kMaxCodeLength)
    {
        return false;
    }
    uint32_t adwNext[kMaxCodeLength + 1];
    uint32_t nShortEntries = 0;
    for (int L = 1; L <= nTableBits; L++)
    {
        adwNext[L] = nShortEntries;
        nShortEntries += adwCount[L] << (nTableBits - L);
    }
    for (int sym = 0; sym < nSymbols; sym++)
    {
        int L = pbLengths[sym];
        if (L == 0 || L > nTableBits)
        {
            continue;
        }
        uint32_t dwEntry = static_cast<uint32_t>(sym) | (static_cast<uint32_t>(L) << 16);
        uint32_t* pdw = pdwLookup + adwNext[L];
        uint32_t nRun = 1u << (nTableBits - L);
        for (uint32_t i = 0; i < nRun; i++)
        {
            pdw[i] = dwEntry;
        }
        adwNext[L] += nRun;
    }
    for (uint32_t i = nShortEntries; i < (1u << nTableBits); i++)
    {
        pdwLookup[i] = kNeedsTreeWalk;
    }
    return true;
}

// The lookup of a table that BuildDecodeTable has just built from these lengths.
void BuildLookupAfterTable(const uint16_t* pwTable, int nTableBits, const uint8_t* pbLengths, int nSymbols,
                           uint32_t* pdwLookup)
{
    if (!BuildLookupOfCompleteCode(pbLengths, nSymbols, nTableBits, pdwLookup))
    {
        BuildLookup(pwTable, 1 << nTableBits, pbLengths, nSymbols, pdwLookup);
    }
}

// A block header: its symbol count and the three trees. 0 or 102.
int ReadBlockHeader()
{
    ArjReaderState& s = g_arj;
    s.wBlockLeft = TakeBits(16);
    int nResult = ReadSmallTreeLengths(kPreTreeSymbols, 3);
    if (nResult == 0)
    {
        nResult = ReadLiteralTreeLengths();
    }
    if (nResult == 0)
    {
        nResult = ReadSmallTreeLengths(kPositionSymbols, -1);
    }
    if (nResult == 0)
    {
        BuildLookupAfterTable(s.awLiteralTable, kLiteralTableBits, s.abLiteralLengths, kLiteralSymbols,
                              s.adwLiteralLookup);
        BuildLookupAfterTable(s.awSmallTable, kSmallTableBits, s.abSmallLengths, kPositionSymbols,
                              s.adwPositionLookup);
    }
    return nResult;
}

} // namespace

// The next literal/length symbol (0-509), reading a block header first when the block is used up; a negated
// error code for damaged data. The cursor must hold 56 bits or more unless a block header is read. nBlockLeft
// is the decoder's copy of the symbols left in the block (wBlockLeft, where 0 after a header means 65536).
inline int DecodeLiteralOrLength(BitCursor& bits, uint32_t& nBlockLeft)
{
    const ArjReaderState& s = g_arj;
    if (nBlockLeft == 0)
    {
        bits.Store();
        int nResult = ReadBlockHeader();
        bits.Load();
        bits.Ensure();
        if (nResult != 0)
        {
            return -nResult;
        }
        nBlockLeft = s.wBlockLeft == 0 ? 0x10000u : s.wBlockLeft;
    }
    nBlockLeft--;
    uint32_t wView = bits.Peek16();
    uint32_t dwLookup = s.adwLiteralLookup[wView >> 4];
    if (dwLookup != kNeedsTreeWalk)
    {
        bits.Drop(static_cast<int>(dwLookup >> 16));
        return static_cast<int>(dwLookup & 0xFFFF);
    }
    int j = WalkOverflowTree(s.awLiteralTable[wView >> 4], kLiteralSymbols, 8, wView);
    if (j < 0)
    {
        return -kBadCodeTable;
    }
    bits.Drop(s.abLiteralLengths[j]);
    return j;
}

// The match distance minus one (0 to 65535), or -1 for a tree walk that never ends. Needs 31 bits in view.
inline int DecodeMatchPosition(BitCursor& bits)
{
    const ArjReaderState& s = g_arj;
    uint32_t wView = bits.Peek16();
    uint32_t dwLookup = s.adwPositionLookup[wView >> 8];
    int j;
    if (dwLookup != kNeedsTreeWalk)
    {
        j = static_cast<int>(dwLookup & 0xFFFF);
        bits.Drop(static_cast<int>(dwLookup >> 16));
    }
    else
    {
        j = WalkOverflowTree(s.awSmallTable[wView >> 8], kPositionSymbols, 0x80, wView);
        if (j < 0)
        {
            return -1;
        }
        bits.Drop(s.abSmallLengths[j]);
    }
    if (j <= 1)
    {
        return j;
    }
    return static_cast<int>((1u << (j - 1)) + bits.Get(j - 1));
}

int DecodeMethods1To3()
{
    DecodeOutput out;
    int nResult = StartDecoding(&out);
    g_arj.wBlockLeft = 0;
    uint32_t nBlockLeft = 0;
    int64_t nLeft = g_arj.dwOriginalSize;
    BitCursor bits;
    bits.Load();
    // Locals for the loop: stores to the output could otherwise alias the reader state.
    uint8_t* pbNext = out.pbNext;
    while (nResult == 0 && nLeft > 0)
    {
        bits.Ensure();
        int c = DecodeLiteralOrLength(bits, nBlockLeft);
        if (c < 256)
        {
            if (c < 0)
            {
                nResult = -c;
                break;
            }
            *pbNext++ = static_cast<uint8_t>(c);
            nLeft--;
            // Up to three more literals straight from the table while the member and the block go on: the
            // first code took at most 16 of the 56 bits of Ensure and each code found in the table has at
            // most kLiteralTableBits bits, so every lookup sees whole codes.
            for (int n = 0; n < 3 && nLeft > 0 && nBlockLeft > 0; n++)
            {
                uint32_t dwLookup = g_arj.adwLiteralLookup[bits.Peek16() >> 4];
                if ((dwLookup & 0xFFFF) >= 256) // a length, or a code that goes on into the tree
                {
                    break;
                }
                bits.Drop(static_cast<int>(dwLookup >> 16));
                *pbNext++ = static_cast<uint8_t>(dwLookup);
                nLeft--;
                nBlockLeft--;
            }
        }
        else
        {
            uint32_t nLength = static_cast<uint32_t>(c - 253);
            int d = DecodeMatchPosition(bits);
            if (d < 0 || d >= kWindowSize)
            {
                nResult = kBadCodeTable; // a distance beyond the window
                break;
            }
            CopyMatch(pbNext, static_cast<uint32_t>(d) + 1, nLength);
            pbNext += nLength;
            nLeft -= nLength;
        }
        nResult = FlushWhenFull(&out, pbNext);
    }
    return FinishDecoding(&out, pbNext, nResult);
}
