#include "ArjEncoder.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kLiteralSymbols = 510; // 0-255 bytes, 256-509 match lengths 3-256
constexpr int kPositionSymbols = 17;
constexpr int kPreTreeSymbols = 19;
constexpr int kMaxCodeLength = 16;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
// The reader's window is 26624 bytes; matches stay a little inside it, so that no extractor that keeps
// exactly that much history has to reach its very first byte.
constexpr uint32_t kMaxDistance = 26624 - 256;
// A three-byte match this far back costs more bits than its three literals.
constexpr uint32_t kFarShortMatch = 16384;

constexpr int kHashBits = 15;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kChainSize = 32768; // at least the longest distance
constexpr uint32_t kChainMask = kChainSize - 1;
constexpr size_t kInputBuffer = (1u << 19);
// Symbols per block: enough that the trees' cost is small, few enough that the codes follow the data (on
// libraries, headers and documentation 4096 gives the smallest output).
constexpr int kBlockSymbols = 4096;
constexpr size_t kOutputFlush = 1u << 16;
// Positions start again at 0 (with cleared chains) before they come near the end of their 32 bits.
constexpr uint64_t kRestartPositions = 0xC0000000u;

struct LevelParameters
{
    int nMaxChain;   // chain entries looked at for one match
    int nGoodLength; // a match this long cuts the next search's chain to a quarter
    int nNiceLength; // a match this long ends the search
    int nLazyLength; // a match this long is taken without looking one position further
};

constexpr LevelParameters kLevels[] = {
    {24, 16, 64, 32},      // kArjPackFast
    {1024, 256, 256, 256}, // kArjPackSmall
};

uint32_t g_adwCrcTables[8][256];
bool g_bCrcTablesBuilt = false;

void BuildCrcTables()
{
    for (uint32_t n = 0; n < 256; n++)
    {
        uint32_t r = n;
        for (int k = 0; k < 8; k++)
        {
            r = (r & 1) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        }
        g_adwCrcTables[0][n] = r;
    }
    for (uint32_t n = 0; n < 256; n++)
    {
        for (int t = 1; t < 8; t++)
        {
            uint32_t r = g_adwCrcTables[t - 1][n];
            g_adwCrcTables[t][n] = (r >> 8) ^ g_adwCrcTables[0][r & 0xFF];
        }
    }
    g_bCrcTablesBuilt = true;
}

} // namespace

uint32_t UpdateArjCrc32(uint32_t dwCrc, const uint8_t* pb, size_t n)
{
    if (!g_bCrcTablesBuilt)
    {
        BuildCrcTables();
    }
    const auto& t = g_adwCrcTables;
    while (n >= 8)
    {
        uint32_t dwLow = dwCrc ^ (static_cast<uint32_t>(pb[0]) | static_cast<uint32_t>(pb[1]) << 8 |
                                  static_cast<uint32_t>(pb[2]) << 16 | static_cast<uint32_t>(pb[3]) << 24);
        dwCrc = t[7][dwLow & 0xFF] ^ t[6][(dwLow >> 8) & 0xFF] ^ t[5][(dwLow >> 16) & 0xFF] ^
                t[4][dwLow >> 24] ^ t[3][pb[4]] ^ t[2][pb[5]] ^ t[1][pb[6]] ^ t[0][pb[7]];
        pb += 8;
        n -= 8;
    }
    while (n-- > 0)
    {
        dwCrc = t[0][(dwCrc ^ *pb++) & 0xFF] ^ (dwCrc >> 8);
    }
    return dwCrc;
}

namespace
{

// Where the bytes come from and where the compressed ones go.
struct ByteSource
{
    FILE* pFile;
    const uint8_t* pbData;
    size_t nLeft;

    // Bytes read; 0 at the end. *pbFailed on a read error.
    size_t Read(uint8_t* pb, size_t n, bool* pbFailed)
    {
        if (pFile == nullptr)
        {
            size_t nTake = std::min(n, nLeft);
            memcpy(pb, pbData, nTake);
            pbData += nTake;
            nLeft -= nTake;
            return nTake;
        }
        size_t nGot = fread(pb, 1, n, pFile);
        if (nGot < n && ferror(pFile))
        {
            *pbFailed = true;
        }
        return nGot;
    }
};

struct ByteSink
{
    FILE* pFile;
    std::vector<uint8_t>* pVector;

    bool Write(const uint8_t* pb, size_t n)
    {
        if (pFile == nullptr)
        {
            pVector->insert(pVector->end(), pb, pb + n);
            return true;
        }
        return fwrite(pb, 1, n, pFile) == n;
    }
};

// Computes code lengths of at most kMaxCodeLength bits for the used symbols: a Huffman code, with the counts
// flattened until its depth fits.
void BuildCodeLengths(const uint32_t* pdwFreq, int nSymbols, uint8_t* pbLengths)
{
    memset(pbLengths, 0, static_cast<size_t>(nSymbols));
    uint16_t awLeafSymbol[kLiteralSymbols];
    uint32_t adwWeight[2 * kLiteralSymbols];
    int aiParent[2 * kLiteralSymbols];
    int nUsed = 0;
    for (int s = 0; s < nSymbols; s++)
    {
        if (pdwFreq[s] != 0)
        {
            awLeafSymbol[nUsed++] = static_cast<uint16_t>(s);
        }
    }
    if (nUsed < 2)
    {
        // One symbol (or none) still gets a code of its own, one bit long, beside a neighbour that is never
        // sent: every extractor reads such a tree the same way.
        int s = nUsed == 1 ? awLeafSymbol[0] : 0;
        pbLengths[s] = 1;
        pbLengths[s == 0 ? 1 : s - 1] = 1;
        return;
    }
    std::stable_sort(awLeafSymbol, awLeafSymbol + nUsed,
                     [pdwFreq](uint16_t a, uint16_t b) { return pdwFreq[a] < pdwFreq[b]; });
    uint32_t adwLeafWeight[kLiteralSymbols];
    for (int i = 0; i < nUsed; i++)
    {
        adwLeafWeight[i] = pdwFreq[awLeafSymbol[i]];
    }
    for (;;)
    {
        // Leaves are nodes 0..nUsed-1 in ascending weight, inner nodes follow in the order they are made,
        // which is ascending too: two queues give the two lightest nodes.
        for (int i = 0; i < nUsed; i++)
        {
            adwWeight[i] = adwLeafWeight[i];
        }
        int iLeaf = 0;
        int iInner = nUsed;
        int nNodes = nUsed;
        auto takeLightest = [&]()
        {
            if (iLeaf < nUsed && (iInner >= nNodes || adwWeight[iLeaf] <= adwWeight[iInner]))
            {
                return iLeaf++;
            }
            return iInner++;
        };
        while (nNodes < 2 * nUsed - 1)
        {
            int a = takeLightest();
            int b = takeLightest();
            adwWeight[nNodes] = adwWeight[a] + adwWeight[b];
            aiParent[a] = nNodes;
            aiParent[b] = nNodes;
            nNodes++;
        }
        // Depths, from the root down; adwWeight is reused for them.
        int iRoot = nNodes - 1;
        adwWeight[iRoot] = 0;
        uint32_t dwDeepest = 0;
        for (int i = iRoot - 1; i >= 0; i--)
        {
            adwWeight[i] = adwWeight[aiParent[i]] + 1;
            if (i < nUsed)
            {
                dwDeepest = std::max(dwDeepest, adwWeight[i]);
            }
        }
        if (dwDeepest <= kMaxCodeLength)
        {
            for (int i = 0; i < nUsed; i++)
            {
                pbLengths[awLeafSymbol[i]] = static_cast<uint8_t>(adwWeight[i]);
            }
            return;
        }
        for (int i = 0; i < nUsed; i++)
        {
            adwLeafWeight[i] = (adwLeafWeight[i] + 1) / 2; // keeps the order and every weight above 0
        }
    }
}

// Canonical codes: shorter codes first, symbols in increasing order within one length.
void AssignCodes(const uint8_t* pbLengths, int nSymbols, uint16_t* pwCodes)
{
    memset(pwCodes, 0, static_cast<size_t>(nSymbols) * sizeof(uint16_t));
    int anCount[kMaxCodeLength + 1] = {};
    for (int s = 0; s < nSymbols; s++)
    {
        anCount[pbLengths[s]]++;
    }
    anCount[0] = 0;
    uint32_t adwNext[kMaxCodeLength + 2] = {};
    for (int l = 1; l <= kMaxCodeLength; l++)
    {
        adwNext[l] = (adwNext[l - 1] + static_cast<uint32_t>(anCount[l - 1])) << 1;
    }
    for (int s = 0; s < nSymbols; s++)
    {
        if (pbLengths[s] != 0)
        {
            pwCodes[s] = static_cast<uint16_t>(adwNext[pbLengths[s]]++);
        }
    }
}

// How many of the first nLimit bytes at pbA and pbB agree; both have kMaxMatch + 8 readable bytes.
inline int MatchLength(const uint8_t* pbA, const uint8_t* pbB, int nLimit)
{
    int n = 0;
    while (n < nLimit)
    {
        uint64_t qwA;
        uint64_t qwB;
        memcpy(&qwA, pbA + n, 8);
        memcpy(&qwB, pbB + n, 8);
        uint64_t qwDiff = qwA ^ qwB;
        if (qwDiff != 0)
        {
            n += __builtin_ctzll(qwDiff) >> 3;
            break;
        }
        n += 8;
    }
    return std::min(n, nLimit);
}

int BitLength(uint32_t n)
{
    return n == 0 ? 0 : 32 - __builtin_clz(n);
}

} // namespace

struct ArjEncoderState
{
    LevelParameters params;

    std::unique_ptr<uint8_t[]> pbBuffer{new uint8_t[kInputBuffer + kMaxMatch + 8]()};
    size_t nAvail = 0;   // bytes in pbBuffer
    uint32_t dwBase = 0; // stream position of pbBuffer[0]
    bool bInputEnded = false;
    bool bStarted = false;
    std::unique_ptr<uint32_t[]> pdwHead{new uint32_t[kHashSize]}; // stream position + 1, 0 for none
    std::unique_ptr<uint32_t[]> pdwChain{new uint32_t[kChainSize]};

    // The block being collected: literal/length symbols and, for matches, the distance minus one.
    uint16_t awSymbols[kBlockSymbols];
    uint16_t awDistances[kBlockSymbols];
    int nBlockSymbols = 0;
    uint32_t adwLiteralFreq[kLiteralSymbols];
    uint32_t adwPositionFreq[kPositionSymbols];

    // Bit output, most significant bit first.
    uint64_t qwBits = 0;
    int nBits = 0;
    std::vector<uint8_t> output;
    uint64_t qwWritten = 0;
    uint64_t qwLimit = 0;
    ByteSink sink{};
    bool bOverLimit = false;
    bool bWriteFailed = false;

    ByteSource source{};
    uint32_t dwCrc = 0;
    uint64_t qwRead = 0;
    bool bReadFailed = false;

    // dwValue holds no bits above the n low ones.
    void PutBits(uint32_t dwValue, int n)
    {
        qwBits = (qwBits << n) | dwValue;
        nBits += n;
        while (nBits >= 8)
        {
            nBits -= 8;
            output.push_back(static_cast<uint8_t>(qwBits >> nBits));
        }
    }

    void FlushOutput(bool bFinal)
    {
        if (bFinal && nBits > 0)
        {
            output.push_back(static_cast<uint8_t>(qwBits << (8 - nBits)));
            nBits = 0;
        }
        if (output.empty() || bOverLimit || bWriteFailed)
        {
            output.clear();
            return;
        }
        if (qwWritten + output.size() >= qwLimit)
        {
            bOverLimit = true;
        }
        else if (!sink.Write(output.data(), output.size()))
        {
            bWriteFailed = true;
        }
        qwWritten += output.size();
        output.clear();
    }

    void BeginBlock()
    {
        nBlockSymbols = 0;
        memset(adwLiteralFreq, 0, sizeof adwLiteralFreq);
        memset(adwPositionFreq, 0, sizeof adwPositionFreq);
    }

    void AddLiteral(uint8_t b)
    {
        awSymbols[nBlockSymbols++] = b;
        adwLiteralFreq[b]++;
        if (nBlockSymbols == kBlockSymbols)
        {
            WriteBlock();
        }
    }

    void AddMatch(int nLength, uint32_t dwDistance)
    {
        uint16_t wSymbol = static_cast<uint16_t>(nLength + 253);
        uint32_t d = dwDistance - 1;
        awSymbols[nBlockSymbols] = wSymbol;
        awDistances[nBlockSymbols++] = static_cast<uint16_t>(d);
        adwLiteralFreq[wSymbol]++;
        adwPositionFreq[BitLength(d)]++;
        if (nBlockSymbols == kBlockSymbols)
        {
            WriteBlock();
        }
    }

    // A small tree's lengths: 3 bits for 0-6, longer ones as 111, a one bit for each step above 7 and a zero.
    void PutSmallLength(int nLength)
    {
        if (nLength < 7)
        {
            PutBits(static_cast<uint32_t>(nLength), 3);
        }
        else
        {
            PutBits(7, 3);
            PutBits(((1u << (nLength - 7)) - 1) << 1, nLength - 6);
        }
    }

    // The pre-tree (nSpecial 3: after the third length, two bits for up to three zero lengths) or the
    // position tree (nSpecial -1).
    void PutSmallTree(const uint8_t* pbLengths, int nSymbols, int nSpecial)
    {
        int nSent = nSymbols;
        while (pbLengths[nSent - 1] == 0)
        {
            nSent--;
        }
        PutBits(static_cast<uint32_t>(nSent), 5);
        int i = 0;
        while (i < nSent)
        {
            PutSmallLength(pbLengths[i++]);
            if (i == nSpecial)
            {
                int r = 0;
                while (r < 3 && i + r < nSent && pbLengths[i + r] == 0)
                {
                    r++;
                }
                PutBits(static_cast<uint32_t>(r), 2);
                i += r;
            }
        }
    }

    // The literal/length lengths as pre-tree symbols: 0 one zero length, 1 a run of 3-18 zeros (4 bits),
    // 2 a run of 20-531 (9 bits), 3-18 the lengths 1-16.
    void PutLiteralTree(const uint8_t* pbLengths)
    {
        int nSent = kLiteralSymbols;
        while (pbLengths[nSent - 1] == 0)
        {
            nSent--;
        }
        // (symbol, extra bits, their count) for each step
        uint8_t abPre[kLiteralSymbols + 1];
        uint16_t awExtra[kLiteralSymbols + 1];
        int nSteps = 0;
        uint32_t adwPreFreq[kPreTreeSymbols] = {};
        auto add = [&](int nSymbol, int nExtra)
        {
            abPre[nSteps] = static_cast<uint8_t>(nSymbol);
            awExtra[nSteps++] = static_cast<uint16_t>(nExtra);
            adwPreFreq[nSymbol]++;
        };
        for (int i = 0; i < nSent;)
        {
            if (pbLengths[i] != 0)
            {
                add(pbLengths[i++] + 2, 0);
                continue;
            }
            int nRun = 1;
            while (i + nRun < nSent && pbLengths[i + nRun] == 0)
            {
                nRun++;
            }
            i += nRun;
            if (nRun <= 2)
            {
                for (int k = 0; k < nRun; k++)
                {
                    add(0, 0);
                }
            }
            else if (nRun <= 18)
            {
                add(1, nRun - 3);
            }
            else if (nRun == 19)
            {
                add(0, 0);
                add(1, 15);
            }
            else
            {
                add(2, nRun - 20);
            }
        }
        uint8_t abPreLengths[kPreTreeSymbols];
        uint16_t awPreCodes[kPreTreeSymbols];
        BuildCodeLengths(adwPreFreq, kPreTreeSymbols, abPreLengths);
        AssignCodes(abPreLengths, kPreTreeSymbols, awPreCodes);
        PutSmallTree(abPreLengths, kPreTreeSymbols, 3);
        PutBits(static_cast<uint32_t>(nSent), 9);
        for (int k = 0; k < nSteps; k++)
        {
            int c = abPre[k];
            PutBits(awPreCodes[c], abPreLengths[c]);
            if (c == 1)
            {
                PutBits(awExtra[k], 4);
            }
            else if (c == 2)
            {
                PutBits(awExtra[k], 9);
            }
        }
    }

    void WriteBlock()
    {
        if (nBlockSymbols == 0)
        {
            return;
        }
        uint8_t abLiteralLengths[kLiteralSymbols];
        uint16_t awLiteralCodes[kLiteralSymbols];
        uint8_t abPositionLengths[kPositionSymbols];
        uint16_t awPositionCodes[kPositionSymbols];
        BuildCodeLengths(adwLiteralFreq, kLiteralSymbols, abLiteralLengths);
        BuildCodeLengths(adwPositionFreq, kPositionSymbols, abPositionLengths);
        AssignCodes(abLiteralLengths, kLiteralSymbols, awLiteralCodes);
        AssignCodes(abPositionLengths, kPositionSymbols, awPositionCodes);

        PutBits(static_cast<uint32_t>(nBlockSymbols), 16);
        PutLiteralTree(abLiteralLengths);
        PutSmallTree(abPositionLengths, kPositionSymbols, -1);
        for (int k = 0; k < nBlockSymbols; k++)
        {
            uint16_t c = awSymbols[k];
            PutBits(awLiteralCodes[c], abLiteralLengths[c]);
            if (c < 256)
            {
                continue;
            }
            uint32_t d = awDistances[k];
            int j = BitLength(d);
            PutBits(awPositionCodes[j], abPositionLengths[j]);
            if (j > 1)
            {
                PutBits(d - (1u << (j - 1)), j - 1);
            }
            if (output.size() >= kOutputFlush)
            {
                FlushOutput(false);
            }
        }
        FlushOutput(false);
        BeginBlock();
    }

    // Keeps at least kMaxMatch + 2 bytes ahead of nPos in the buffer while the input lasts; slides the
    // buffer so that kChainSize bytes of history stay behind nPos. Returns the new nPos.
    size_t Refill(size_t nPos)
    {
        if (bInputEnded || nAvail - nPos >= kMaxMatch + 2)
        {
            return nPos;
        }
        if (nPos > kChainSize)
        {
            size_t nShift = nPos - kChainSize;
            memmove(pbBuffer.get(), pbBuffer.get() + nShift, nAvail - nShift);
            nAvail -= nShift;
            nPos -= nShift;
            dwBase += static_cast<uint32_t>(nShift);
            if (dwBase > kRestartPositions)
            {
                Rebase();
            }
        }
        while (nAvail < kInputBuffer && !bInputEnded)
        {
            size_t nGot = source.Read(pbBuffer.get() + nAvail, kInputBuffer - nAvail, &bReadFailed);
            if (nGot == 0)
            {
                bInputEnded = true;
                break;
            }
            dwCrc = UpdateArjCrc32(dwCrc, pbBuffer.get() + nAvail, nGot);
            qwRead += nGot;
            nAvail += nGot;
        }
        return nPos;
    }

    // Moves every position down, so that a member of any size stays within 32 bits.
    void Rebase()
    {
        uint32_t dwDelta = (dwBase - kChainSize) & ~kChainMask; // keeps each position in its chain slot
        auto lower = [dwDelta](uint32_t v) { return v > dwDelta ? v - dwDelta : 0; };
        for (uint32_t i = 0; i < kHashSize; i++)
        {
            pdwHead[i] = lower(pdwHead[i]);
        }
        for (uint32_t i = 0; i < kChainSize; i++)
        {
            pdwChain[i] = lower(pdwChain[i]);
        }
        dwBase -= dwDelta;
    }

    static uint32_t Hash(const uint8_t* pb)
    {
        uint32_t v = static_cast<uint32_t>(pb[0]) | static_cast<uint32_t>(pb[1]) << 8 |
                     static_cast<uint32_t>(pb[2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    // Enters the position into the hash chains; returns the previous head of its chain.
    uint32_t Insert(size_t nPos)
    {
        uint32_t h = Hash(pbBuffer.get() + nPos);
        uint32_t dwAt = dwBase + static_cast<uint32_t>(nPos);
        uint32_t dwPrevious = pdwHead[h];
        pdwChain[dwAt & kChainMask] = dwPrevious;
        pdwHead[h] = dwAt + 1;
        return dwPrevious;
    }

    // The longest match for the position nPos whose chain starts at dwCandidate (a position + 1), longer
    // than nBestSoFar; its length (0 when there is none) and distance.
    int FindMatch(size_t nPos, uint32_t dwCandidate, int nBestSoFar, uint32_t* pdwDistance)
    {
        const uint8_t* pbHere = pbBuffer.get() + nPos;
        int nLimit = static_cast<int>(std::min<size_t>(kMaxMatch, nAvail - nPos));
        if (nLimit < kMinMatch || nBestSoFar >= nLimit)
        {
            return 0;
        }
        uint32_t dwAt = dwBase + static_cast<uint32_t>(nPos);
        int nChain = params.nMaxChain;
        if (nBestSoFar >= params.nGoodLength)
        {
            nChain >>= 2;
        }
        int nBest = nBestSoFar;
        int nFound = 0;
        uint32_t dwLast = dwAt;
        while (dwCandidate != 0 && nChain-- > 0)
        {
            uint32_t dwFrom = dwCandidate - 1;
            if (dwFrom >= dwLast)
            {
                break; // a slot reused by a newer position
            }
            uint32_t dwDistance = dwAt - dwFrom;
            if (dwDistance > kMaxDistance)
            {
                break;
            }
            dwLast = dwFrom;
            const uint8_t* pbThere = pbHere - dwDistance;
            if (pbThere[nBest] == pbHere[nBest] && pbThere[0] == pbHere[0] && pbThere[1] == pbHere[1])
            {
                int n = MatchLength(pbThere, pbHere, nLimit);
                if (n > nBest && (n > kMinMatch || dwDistance <= kFarShortMatch))
                {
                    nBest = n;
                    nFound = n;
                    *pdwDistance = dwDistance;
                    if (n >= params.nNiceLength || n >= nLimit)
                    {
                        break;
                    }
                }
            }
            dwCandidate = pdwChain[dwFrom & kChainMask];
        }
        return nFound;
    }

    // The main loop: one-step lazy matching, as the LZ77 coders of the field do it.
    void Run()
    {
        // Each member's positions follow the last member's with a gap wider than any distance, so the chains
        // need no clearing between members: what they hold of earlier members is out of reach.
        uint64_t qwStart = static_cast<uint64_t>(dwBase) + nAvail + kChainSize;
        if (!bStarted || qwStart > kRestartPositions)
        {
            memset(pdwHead.get(), 0, kHashSize * sizeof(uint32_t));
            qwStart = 0;
            bStarted = true;
        }
        nAvail = 0;
        dwBase = static_cast<uint32_t>(qwStart);
        bInputEnded = false;
        BeginBlock();
        size_t nPos = Refill(0);
        int nPrevLength = 0;
        uint32_t dwPrevDistance = 0;
        bool bPending = false; // a literal at nPos - 1 not yet sent
        while (nPos < nAvail && !bOverLimit && !bWriteFailed)
        {
            nPos = Refill(nPos);
            int nLength = 0;
            uint32_t dwDistance = 0;
            if (nAvail - nPos >= kMinMatch)
            {
                uint32_t dwCandidate = Insert(nPos);
                if (nPrevLength < params.nLazyLength)
                {
                    nLength = FindMatch(nPos, dwCandidate,
                                        std::max(bPending ? nPrevLength : 0, kMinMatch - 1), &dwDistance);
                }
            }
            if (bPending && nPrevLength >= kMinMatch && nLength <= nPrevLength)
            {
                AddMatch(nPrevLength, dwPrevDistance);
                // The match began at nPos - 1; nPos is in the chains already.
                size_t nEnd = nPos - 1 + static_cast<size_t>(nPrevLength);
                for (size_t p = nPos + 1; p < nEnd; p++)
                {
                    if (nAvail - p >= kMinMatch)
                    {
                        Insert(p);
                    }
                }
                nPos = nEnd;
                bPending = false;
                nPrevLength = 0;
                continue;
            }
            if (bPending)
            {
                AddLiteral(pbBuffer[nPos - 1]);
            }
            bPending = true;
            nPrevLength = nLength;
            dwPrevDistance = dwDistance;
            nPos++;
        }
        if (bPending && !bOverLimit && !bWriteFailed)
        {
            if (nPrevLength >= kMinMatch)
            {
                AddMatch(nPrevLength, dwPrevDistance);
            }
            else
            {
                AddLiteral(pbBuffer[nPos - 1]);
            }
        }
        WriteBlock();
        // The stream ends with the last code's byte: some extractors refuse any byte they did not need.
        FlushOutput(true);
    }
};

CArjEncoder::CArjEncoder(ArjPackLevel level) : m_pState(new ArjEncoderState)
{
    m_pState->params = kLevels[level == kArjPackSmall ? 1 : 0];
}

CArjEncoder::~CArjEncoder() = default;

namespace
{

bool RunEncoder(ArjEncoderState& s, uint64_t qwOutputLimit, ArjEncodeResult* pResult)
{
    s.qwBits = 0;
    s.nBits = 0;
    s.output.clear();
    s.qwWritten = 0;
    s.qwLimit = qwOutputLimit;
    s.bOverLimit = false;
    s.bWriteFailed = false;
    s.dwCrc = 0xFFFFFFFFu;
    s.qwRead = 0;
    s.bReadFailed = false;
    s.Run();
    pResult->qwOriginalSize = s.qwRead;
    pResult->qwCompressedSize = s.qwWritten;
    pResult->dwCrc = ~s.dwCrc;
    pResult->bOverLimit = s.bOverLimit;
    pResult->bReadFailed = s.bReadFailed;
    pResult->bWriteFailed = s.bWriteFailed;
    return !s.bOverLimit && !s.bReadFailed && !s.bWriteFailed;
}

} // namespace

bool CArjEncoder::Encode(FILE* pIn, FILE* pOut, uint64_t qwOutputLimit, ArjEncodeResult* pResult)
{
    m_pState->source = ByteSource{pIn, nullptr, 0};
    m_pState->sink = ByteSink{pOut, nullptr};
    return RunEncoder(*m_pState, qwOutputLimit, pResult);
}

bool CArjEncoder::EncodeBuffer(const uint8_t* pbData, size_t nSize, uint64_t qwOutputLimit,
                               ArjEncodeResult* pResult, std::vector<uint8_t>* pOut)
{
    m_pState->source = ByteSource{nullptr, pbData, nSize};
    m_pState->sink = ByteSink{nullptr, pOut};
    return RunEncoder(*m_pState, qwOutputLimit, pResult);
}
