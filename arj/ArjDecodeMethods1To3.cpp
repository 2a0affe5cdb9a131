// Methods 1 to 3: LZ77 matches over a 26624-byte window, coded with static Huffman codes sent at the start of
// each block.
#include "arj/ArjBitInput.h"
#include "arj/ArjDecode.h"
#include "arj/ArjProcessor.h"
#include "arj/ArjReader.h"
#include "arj/ArjReaderState.h"

namespace
{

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

namespace
{

// How a table keeps its entries. The small tables hold symbol and node numbers as they are; the
// literal/length table holds them times kLiteralEntryScale, with the symbol's code length in the low bits.
struct PlainEntries
{
    static uint16_t Symbol(int nSymbol, const uint8_t*) { return static_cast<uint16_t>(nSymbol); }
    static uint16_t Node(int nNode) { return static_cast<uint16_t>(nNode); }
    static int Number(uint16_t wEntry) { return wEntry; }
};

struct LiteralEntries
{
    static uint16_t Symbol(int nSymbol, const uint8_t* pbLengths)
    {
        return static_cast<uint16_t>((nSymbol << kLiteralEntryShift) | pbLengths[nSymbol]);
    }
    static uint16_t Node(int nNode) { return static_cast<uint16_t>(nNode << kLiteralEntryShift); }
    static int Number(uint16_t wEntry) { return wEntry >> kLiteralEntryShift; }
};

// Enters a code longer than the table's width: from its table entry into the overflow tree, one bit per node,
// making nodes where there are none. False when the tree runs out of nodes or meets a number that is not one.
template <class Entries>
bool InsertLongCode(uint16_t* pwTable, int nShift, int nTableBits, uint32_t code, int L, int sym,
                    int* pnNextNode)
{
    ArjReaderState& s = g_arj;
    const uint32_t wBitMask = 1u << (15 - nTableBits);
    // The first step leaves from the table entry, the later ones from tree nodes.
    uint16_t* pwEntry = &pwTable[code >> nShift];
    int nNode = Entries::Number(*pwEntry);
    if (nNode >= kTreeNodes)
    {
        return false;
    }
    if (nNode == 0)
    {
        if (*pnNextNode >= kTreeNodes)
        {
            return false;
        }
        nNode = (*pnNextNode)++;
        *pwEntry = Entries::Node(nNode);
        s.awLeft[nNode] = 0;
        s.awRight[nNode] = 0;
    }
    uint16_t* pwSlot = (code & wBitMask) ? &s.awRight[nNode] : &s.awLeft[nNode];
    code <<= 1;
    for (int n = L - nTableBits - 1; n > 0; n--)
    {
        if (*pwSlot >= kTreeNodes)
        {
            return false;
        }
        if (*pwSlot == 0)
        {
            if (*pnNextNode >= kTreeNodes)
            {
                return false;
            }
            *pwSlot = static_cast<uint16_t>(*pnNextNode);
            s.awLeft[*pnNextNode] = 0;
            s.awRight[*pnNextNode] = 0;
            (*pnNextNode)++;
        }
        pwSlot = (code & wBitMask) ? &s.awRight[*pwSlot] : &s.awLeft[*pwSlot];
        code <<= 1;
    }
    *pwSlot = static_cast<uint16_t>(sym);
    return true;
}

// Counts the symbols of each length 0 to 16, in four interleaved sets so that runs of equal lengths do not
// wait on one counter.
void CountLengths(const uint8_t* pbLengths, int nSymbols, uint16_t* pwCount)
{
    uint16_t awCounts[4][kMaxCodeLength + 1] = {};
    int i = 0;
    for (; i + 4 <= nSymbols; i += 4)
    {
        awCounts[0][pbLengths[i]]++;
        awCounts[1][pbLengths[i + 1]]++;
        awCounts[2][pbLengths[i + 2]]++;
        awCounts[3][pbLengths[i + 3]]++;
    }
    for (; i < nSymbols; i++)
    {
        awCounts[0][pbLengths[i]]++;
    }
    for (int L = 0; L <= kMaxCodeLength; L++)
    {
        pwCount[L] = static_cast<uint16_t>(awCounts[0][L] + awCounts[1][L] + awCounts[2][L] + awCounts[3][L]);
    }
}

// A canonical Huffman table: codes of up to tableBits bits fill table entries, longer codes continue from a
// table entry into the overflow tree (awLeft, awRight). 0, or kArjBadCodeTable when the lengths do not form a
// code. *pbComplete tells whether the lengths fill the code space exactly, in which case every entry was
// written.
template <class Entries>
int BuildTable(int nSymbols, const uint8_t* pbLengths, int nTableBits, uint16_t* pwTable, int nTableEntries,
               bool* pbComplete)
{
    uint16_t awCount[kMaxCodeLength + 1];
    CountLengths(pbLengths, nSymbols, awCount);
    uint16_t awStart[kMaxCodeLength + 2];
    uint16_t awWeight[kMaxCodeLength + 1];
    uint32_t dwSpan = 0;
    awStart[1] = 0;
    for (int L = 1; L <= kMaxCodeLength; L++)
    {
        awStart[L + 1] = static_cast<uint16_t>(awStart[L] + (awCount[L] << (kMaxCodeLength - L)));
        dwSpan += static_cast<uint32_t>(awCount[L]) << (kMaxCodeLength - L);
    }
    *pbComplete = dwSpan == 1u << kMaxCodeLength;
    if (awStart[kMaxCodeLength + 1] != 0)
    {
        return kArjBadCodeTable;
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
        for (int e = k; e < (1 << nTableBits); e++)
        {
            pwTable[e] = 0;
        }
    }
    int nNextNode = nSymbols;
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
                return kArjBadCodeTable;
            }
            uint16_t wEntry = Entries::Symbol(sym, pbLengths);
            for (uint32_t e = code; e < end; e++)
            {
                pwTable[e] = wEntry;
            }
        }
        else
        {
            if (!InsertLongCode<Entries>(pwTable, nShift, nTableBits, code, L, sym, &nNextNode))
            {
                return kArjBadCodeTable;
            }
        }
        awStart[L] = static_cast<uint16_t>(end);
    }
    return 0;
}

} // namespace

int BuildDecodeTable(int nSymbols, const uint8_t* pbLengths, int nTableBits, uint16_t* pwTable,
                     int nTableEntries)
{
    bool bComplete;
    return BuildTable<PlainEntries>(nSymbols, pbLengths, nTableBits, pwTable, nTableEntries, &bComplete);
}

namespace
{

// Writes nRun copies of an entry (a power of two, 1 to 2048).
inline void FillRun(uint16_t* pw, uint16_t wEntry, uint32_t nRun)
{
    if (nRun >= 4)
    {
        uint64_t qw = wEntry * 0x0001000100010001ull;
        for (uint32_t i = 0; i < nRun; i += 4)
        {
            memcpy(pw + i, &qw, sizeof qw);
        }
    }
    else
    {
        pw[0] = wEntry;
        pw[nRun - 1] = wEntry;
    }
}

// The literal/length symbols in four quarters, each counted and sorted by its own counters, so that symbols
// of equal length in a row do not wait on one counter.
constexpr int kQuarter = 128;
constexpr int kPaddedLiteralSymbols = 4 * kQuarter; // 510 lengths and two zero ones

struct LiteralLengthCounts
{
    uint16_t awQuarter[4][kMaxCodeLength + 1];
    uint16_t awTotal[kMaxCodeLength + 1];
};

void CountLiteralLengths(const uint8_t* pbLengths, LiteralLengthCounts* pCounts)
{
    memset(pCounts->awQuarter, 0, sizeof pCounts->awQuarter);
    for (int j = 0; j < kQuarter; j++)
    {
        pCounts->awQuarter[0][pbLengths[j]]++;
        pCounts->awQuarter[1][pbLengths[kQuarter + j]]++;
        pCounts->awQuarter[2][pbLengths[2 * kQuarter + j]]++;
        pCounts->awQuarter[3][pbLengths[3 * kQuarter + j]]++;
    }
    for (int L = 0; L <= kMaxCodeLength; L++)
    {
        pCounts->awTotal[L] = static_cast<uint16_t>(pCounts->awQuarter[0][L] + pCounts->awQuarter[1][L] +
                                                    pCounts->awQuarter[2][L] + pCounts->awQuarter[3][L]);
    }
}

// BuildTable<LiteralEntries> for lengths that fill the code space exactly, with the same result: the short
// codes go in length by length (each length has its own run of entries, in symbol order), the long ones in
// symbol order, as the general form takes them, so the tree gets the same nodes. pbLengths holds
// kPaddedLiteralSymbols lengths.
int BuildCompleteLiteralTable(const uint8_t* pbLengths, const LiteralLengthCounts& counts)
{
    ArjReaderState& s = g_arj;
    const uint16_t* pwCount = counts.awTotal;
    uint16_t* pwTable = s.awLiteralTable;
    constexpr int kEntries = 1 << kLiteralTableBits;
    constexpr int kShift = kMaxCodeLength - kLiteralTableBits;

    // Short-code symbols sorted by length, each quarter into its part of its lengths' runs; the other symbols
    // all go to one spare slot after them.
    constexpr int kOther = kLiteralTableBits + 1;
    uint16_t awFirst[kLiteralTableBits + 2];
    awFirst[1] = 0;
    for (int L = 1; L <= kLiteralTableBits; L++)
    {
        awFirst[L + 1] = static_cast<uint16_t>(awFirst[L] + pwCount[L]);
    }
    uint16_t awNext[4][kOther + 1];
    for (int L = 1; L <= kLiteralTableBits; L++)
    {
        uint16_t wNext = awFirst[L];
        for (int q = 0; q < 4; q++)
        {
            awNext[q][L] = wNext;
            wNext = static_cast<uint16_t>(wNext + counts.awQuarter[q][L]);
        }
    }
    for (int q = 0; q < 4; q++)
    {
        awNext[q][kOther] = kPaddedLiteralSymbols;
    }
    uint16_t awSorted[kPaddedLiteralSymbols + 1];
    for (int j = 0; j < kQuarter; j++)
    {
        for (int q = 0; q < 4; q++)
        {
            int sym = q * kQuarter + j;
            unsigned L = pbLengths[sym];
            bool bShort = L - 1 < static_cast<unsigned>(kLiteralTableBits);
            int nBucket = bShort ? static_cast<int>(L) : kOther;
            awSorted[awNext[q][nBucket]] = static_cast<uint16_t>(sym);
            awNext[q][nBucket] = static_cast<uint16_t>(awNext[q][nBucket] + bShort);
        }
    }

    // Canonical order puts the shorter codes first: each length's run of entries follows the last one's.
    uint32_t nEntry = 0;
    for (int L = 1; L <= kLiteralTableBits; L++)
    {
        uint32_t nRun = 1u << (kLiteralTableBits - L);
        for (int i = awFirst[L]; i < awFirst[L + 1]; i++)
        {
            FillRun(pwTable + nEntry, static_cast<uint16_t>((awSorted[i] << kLiteralEntryShift) | L), nRun);
            nEntry += nRun;
        }
    }
    if (nEntry == kEntries)
    {
        return 0;
    }
    memset(pwTable + nEntry, 0, (kEntries - nEntry) * sizeof *pwTable);

    // Codes of the longer lengths follow in the code space, from where the table ends.
    uint32_t adwCode[kMaxCodeLength + 1];
    uint32_t dwCode = nEntry << kShift;
    for (int L = kLiteralTableBits + 1; L <= kMaxCodeLength; L++)
    {
        adwCode[L] = dwCode;
        dwCode += static_cast<uint32_t>(pwCount[L]) << (kMaxCodeLength - L);
    }
    int nNextNode = kLiteralSymbols;
    for (int sym = 0; sym < kLiteralSymbols; sym++)
    {
        int L = pbLengths[sym];
        if (L <= kLiteralTableBits)
        {
            continue;
        }
        if (!InsertLongCode<LiteralEntries>(pwTable, kShift, kLiteralTableBits, adwCode[L], L, sym,
                                            &nNextNode))
        {
            return kArjBadCodeTable;
        }
        adwCode[L] += 1u << (kMaxCodeLength - L);
    }
    return 0;
}

} // namespace

// The literal/length table from abLiteralLengths: 0 or kArjBadCodeTable.
int BuildLiteralTable()
{
    ArjReaderState& s = g_arj;
    constexpr int kEntries = 1 << kLiteralTableBits;
    uint8_t abPadded[kPaddedLiteralSymbols] = {};
    memcpy(abPadded, s.abLiteralLengths, kLiteralSymbols);
    LiteralLengthCounts counts;
    CountLiteralLengths(abPadded, &counts);
    uint32_t dwSpan = 0;
    for (int L = 1; L <= kMaxCodeLength; L++)
    {
        dwSpan += static_cast<uint32_t>(counts.awTotal[L]) << (kMaxCodeLength - L);
    }
    if (dwSpan == 1u << kMaxCodeLength)
    {
        return BuildCompleteLiteralTable(abPadded, counts);
    }
    bool bComplete;
    int nResult = BuildTable<LiteralEntries>(kLiteralSymbols, s.abLiteralLengths, kLiteralTableBits,
                                             s.awLiteralTable, kEntries, &bComplete);
    if (nResult == 0 && !bComplete)
    {
        // Lengths that do not fill the code space leave entries of earlier blocks in place; their symbols
        // take the lengths of this block.
        for (int i = 0; i < kEntries; i++)
        {
            int nNumber = s.awLiteralTable[i] >> kLiteralEntryShift;
            if (nNumber < kLiteralSymbols)
            {
                s.awLiteralTable[i] = LiteralEntries::Symbol(nNumber, s.abLiteralLengths);
            }
        }
    }
    return nResult;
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
        return kArjBadCodeTable;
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
            return kArjBadCodeTable;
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
    return BuildDecodeTable(nSymbols, s.abSmallLengths, kSmallTableBits, s.awSmallTable,
                            1 << kSmallTableBits);
}

int ReadLiteralTreeLengths()
{
    ArjReaderState& s = g_arj;
    int n = TakeBits(9);
    if (n == 0)
    {
        int c = TakeBits(9);
        SetConstantTree(s.abLiteralLengths, kLiteralSymbols, s.awLiteralTable, 1 << kLiteralTableBits,
                        static_cast<uint16_t>(c << kLiteralEntryShift));
        return 0;
    }
    if (n > kLiteralSymbols)
    {
        return kArjBadCodeTable;
    }
    // The lengths are read through a cursor of their own, refilled before each code and each run field.
    BitCursor bits;
    bits.Load();
    int i = 0;
    int nResult = 0;
    while (i < n)
    {
        bits.Ensure();
        uint32_t wView = bits.Peek16();
        int c = WalkOverflowTree(s.awSmallTable[wView >> 8], kPreTreeSymbols, 0x80, wView);
        if (c < 0)
        {
            nResult = kArjBadCodeTable;
            break;
        }
        bits.Drop(s.abSmallLengths[c]);
        if (c > 2)
        {
            s.abLiteralLengths[i++] = static_cast<uint8_t>(c - 2);
            continue;
        }
        int nZeros = 1;
        if (c != 0)
        {
            bits.Ensure();
            nZeros = c == 1 ? static_cast<int>(bits.Get(4)) + 3 : static_cast<int>(bits.Get(9)) + 20;
        }
        if (nZeros > kLiteralSymbols - i)
        {
            nResult = kArjBadCodeTable;
            break;
        }
        memset(s.abLiteralLengths + i, 0, static_cast<size_t>(nZeros));
        i += nZeros;
    }
    bits.Ensure(); // at least 16 bits in view again, as FillBits leaves them
    bits.Store();
    if (nResult != 0)
    {
        return nResult;
    }
    memset(s.abLiteralLengths + i, 0, static_cast<size_t>(kLiteralSymbols - i));
    return BuildLiteralTable();
}

namespace
{

constexpr uint32_t kNeedsTreeWalk = 0xFFFFFFFFu;
// Literal/length entries below this are literals, from it on lengths, from kFirstNodeEntry on tree nodes.
constexpr uint32_t kFirstLengthEntry = 256u << kLiteralEntryShift;
constexpr uint32_t kFirstNodeEntry = static_cast<uint32_t>(kLiteralSymbols) << kLiteralEntryShift;
constexpr uint32_t kEntryLengthMask = kLiteralEntryScale - 1;

// A position lookup entry: the code length in bits 0-5, the number of extra bits in bits 8-11 and the base
// distance (minus one) in bits 16-31, so that the distance is the base plus the extra bits as a number.
uint32_t PositionEntry(int j, int nCodeLength)
{
    uint32_t nExtra = j <= 1 ? 0 : static_cast<uint32_t>(j - 1);
    uint32_t nBase = j == 0 ? 0 : 1u << (j - 1);
    return static_cast<uint32_t>(nCodeLength) | (nExtra << 8) | (nBase << 16);
}

void BuildPositionLookup()
{
    ArjReaderState& s = g_arj;
    for (int i = 0; i < (1 << kSmallTableBits); i++)
    {
        int j = s.awSmallTable[i];
        s.adwPositionLookup[i] =
            j < kPositionSymbols ? PositionEntry(j, s.abSmallLengths[j]) : kNeedsTreeWalk;
    }
}

// A block header: its symbol count and the three trees. 0 or kArjBadCodeTable.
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
        BuildPositionLookup();
    }
    return nResult;
}

// Refills in a step's middle: a 32-bit register cannot hold a literal/length code, a position code and its
// extra bits at once; a 64-bit one can.
constexpr int kRefillsPerStep = kRegisterBits >= 64 ? 1 : 3;
// Input bytes that a fast step may read: each refill but the last takes at most sizeof(BitRegister) - 1
// bytes, and every refill reads sizeof(BitRegister) bytes.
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

// The match of a length symbol whose entry has just been looked up (or the literal or length that the
// overflow tree gives for it): its position code and extra bits, then the copy. 0, or kArjBadCodeTable for
// damaged data.
template <bool kFast>
__attribute__((always_inline)) inline int DecodeMatch(BitCursor& bits, uint8_t*& pbNext, uint32_t wEntry,
                                                      DecodeOutput* pOut)
{
    const ArjReaderState& s = g_arj;
    uint32_t nSymbol;
    if (wEntry < kFirstNodeEntry)
    {
        bits.Drop(static_cast<int>(wEntry & kEntryLengthMask));
        nSymbol = wEntry >> kLiteralEntryShift;
    }
    else
    {
        int j = WalkOverflowTree(static_cast<int>(wEntry >> kLiteralEntryShift), kLiteralSymbols, 8,
                                 bits.Peek16());
        if (j < 0)
        {
            return kArjBadCodeTable;
        }
        bits.Drop(s.abLiteralLengths[j]);
        if (j < 256)
        {
            *pbNext++ = static_cast<uint8_t>(j);
            return 0;
        }
        nSymbol = static_cast<uint32_t>(j);
    }
    uint32_t nLength = nSymbol - 253;

    if constexpr (kRefillsPerStep > 1)
    {
        RefillForStep<kFast>(bits);
    }
    uint32_t dwPosition = s.adwPositionLookup[bits.Peek(kSmallTableBits)];
    if (dwPosition != kNeedsTreeWalk)
    {
        bits.Drop(static_cast<int>(dwPosition & (kRegisterBits - 1)));
    }
    else
    {
        int j = WalkOverflowTree(s.awSmallTable[bits.Peek(kSmallTableBits)], kPositionSymbols, 0x80,
                                 bits.Peek16());
        if (j < 0)
        {
            return kArjBadCodeTable;
        }
        bits.Drop(s.abSmallLengths[j]);
        dwPosition = PositionEntry(j, 0);
    }
    if constexpr (kRefillsPerStep > 1)
    {
        RefillForStep<kFast>(bits);
    }
    uint32_t nDistance = (dwPosition >> 16) + bits.GetOrZero(static_cast<int>((dwPosition >> 8) & 15)) + 1;
    if (nDistance > static_cast<uint32_t>(kWindowSize))
    {
        return kArjBadCodeTable; // a distance beyond the window
    }
    ClearHistoryFrom(pOut, pbNext - nDistance);
    CopyMatch(pbNext, nDistance, nLength);
    pbNext += nLength;
    return 0;
}

// One symbol of the block: a literal (and any literals after it whose codes are already in view), or a match.
// The caller has made sure that the block holds a symbol and that the output has room for a match; in a fast
// step also that the input holds kStepInputBytes. pbStop ends the extra literals: the end of the member or
// the output run. 0, or kArjBadCodeTable for damaged data. Always inlined: a call would take the addresses of
// the loop's cursor and counters, and keep them in memory throughout.
template <bool kFast>
__attribute__((always_inline)) inline int DecodeStep(BitCursor& bits, uint8_t*& pbNext, uint32_t& nBlockLeft,
                                                     const uint8_t* pbStop, DecodeOutput* pOut)
{
    const ArjReaderState& s = g_arj;
    RefillForStep<kFast>(bits);
    nBlockLeft--;
    uint32_t wEntry = s.awLiteralTable[bits.Peek(kLiteralTableBits)];
    if (wEntry < kFirstLengthEntry)
    {
        bits.Drop(static_cast<int>(wEntry & kEntryLengthMask));
        *pbNext++ = static_cast<uint8_t>(wEntry >> kLiteralEntryShift);
        // Further literals straight from the table (their codes have at most kLiteralTableBits bits), with a
        // refill whenever fewer bits are in view and the input holds a register's worth.
        while (nBlockLeft != 0 && pbNext < pbStop)
        {
            if (bits.nCount < kLiteralTableBits)
            {
                if (!kFast || bits.pbEnd - bits.pbNext < static_cast<ptrdiff_t>(sizeof(BitRegister)))
                {
                    break;
                }
                bits.RefillFast();
            }
            wEntry = s.awLiteralTable[bits.Peek(kLiteralTableBits)];
            if (wEntry >= kFirstLengthEntry)
            {
                // A length found in the table ends the run: with a 64-bit register its match is decoded in
                // this step once the register holds the length code, the position code and its extra bits (12
                // + 16 + 15 bits), instead of being looked up again by the next one.
                if constexpr (kFast && kRefillsPerStep == 1)
                {
                    if (wEntry < kFirstNodeEntry)
                    {
                        if (bits.nCount < kLiteralTableBits + 2 * kMaxCodeLength - 1)
                        {
                            if (bits.pbEnd - bits.pbNext < static_cast<ptrdiff_t>(sizeof(BitRegister)))
                            {
                                return 0;
                            }
                            bits.RefillFast();
                        }
                        nBlockLeft--;
                        return DecodeMatch<kFast>(bits, pbNext, wEntry, pOut);
                    }
                }
                break;
            }
            bits.Drop(static_cast<int>(wEntry & kEntryLengthMask));
            *pbNext++ = static_cast<uint8_t>(wEntry >> kLiteralEntryShift);
            nBlockLeft--;
        }
        return 0;
    }
    return DecodeMatch<kFast>(bits, pbNext, wEntry, pOut);
}

// The member's decoding loop, built twice: for the baseline processor and for one with the BMI instructions.
__attribute__((always_inline)) inline int DecodeMethods1To3Body()
{
    DecodeOutput out;
    int nResult = StartDecoding(&out);
    g_arj.wBlockLeft = 0;
    uint32_t nBlockLeft = 0;                // symbols left in the block; 0 after a header stands for 65536
    // 64 bits: the size is an unsigned 32-bit number, past what a 32-bit build's machine word holds.
    int64_t nLeft = g_arj.dwOriginalSize;
    BitCursor bits;
    bits.Load();
    // Locals for the loop: stores to the output could otherwise alias the reader state.
    uint8_t* pbNext = out.pbNext;
    while (nResult == 0 && nLeft > 0)
    {
        // What a step cannot settle on its own: a full output run, the end of the block.
        nResult = FlushWhenFull(&out, pbNext);
        if (nResult != 0)
        {
            break;
        }
        if (nBlockLeft == 0)
        {
            bits.Ensure();
            bits.Store();
            nResult = ReadBlockHeader();
            bits.Load();
            if (nResult != 0)
            {
                break;
            }
            nBlockLeft = g_arj.wBlockLeft == 0 ? 0x10000u : g_arj.wBlockLeft;
        }
        // Steps up to the end of the member or of the output run, whichever comes first.
        uint8_t* pbRunStart = pbNext;
        uint8_t* pbStop = nLeft < out.pbLimit - pbNext ? pbNext + nLeft : out.pbLimit;
        while (pbNext < pbStop && nBlockLeft != 0 && bits.pbEnd - bits.pbNext >= kStepInputBytes)
        {
            nResult = DecodeStep<true>(bits, pbNext, nBlockLeft, pbStop, &out);
            if (nResult != 0)
            {
                break;
            }
        }
        if (nResult == 0 && pbNext < pbStop && nBlockLeft != 0)
        {
            // The input block is nearly used up: one step that tests every refill.
            nResult = DecodeStep<false>(bits, pbNext, nBlockLeft, pbStop, &out);
        }
        nLeft -= pbNext - pbRunStart;
    }
    bits.Store();
    return FinishDecoding(&out, pbNext, nResult);
}

int DecodeMethods1To3Plain()
{
    return DecodeMethods1To3Body();
}

#ifdef ZN_X86_DISPATCH
ZN_TARGET_BMI int DecodeMethods1To3WithBmi()
{
    return DecodeMethods1To3Body();
}
#endif

} // namespace

int DecodeMethods1To3()
{
#ifdef ZN_X86_DISPATCH
    if (ProcessorHasBitManipulation())
    {
        return DecodeMethods1To3WithBmi();
    }
#endif
    return DecodeMethods1To3Plain();
}
