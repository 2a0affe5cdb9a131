// CRC-32 (reflected, polynomial 0xEDB88320): a table-driven form for every processor and, where the processor
// multiplies without carries (PCLMULQDQ), a folding form chosen at run time that takes 64 bytes per step.
#include "arj/ArjBitInput.h"

#include "arj/ArjProcessor.h"

#ifdef ZN_X86_DISPATCH
#define ZN_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace
{

// Slice k gives the CRC of a byte followed by k zero bytes; slice 0 is the classic table. Sixteen slices let
// the table form take sixteen bytes per step with the same result as one byte at a time.
constexpr int kCrcSlices = 16;
uint32_t s_adwCrcSlices[kCrcSlices][256];
bool s_bSlicesBuilt;

// Compilers make this one load on a little-endian machine.
inline uint32_t LoadLittleEndian32(const uint8_t* pb)
{
    return pb[0] | (pb[1] << 8) | (pb[2] << 16) | (static_cast<uint32_t>(pb[3]) << 24);
}

void BuildSlices()
{
    for (uint32_t n = 0; n < 256; n++)
    {
        uint32_t r = n;
        for (int k = 0; k < 8; k++)
        {
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        }
        s_adwCrcSlices[0][n] = r;
    }
    for (int k = 1; k < kCrcSlices; k++)
    {
        for (int n = 0; n < 256; n++)
        {
            uint32_t r = s_adwCrcSlices[k - 1][n];
            s_adwCrcSlices[k][n] = s_adwCrcSlices[0][r & 0xFF] ^ (r >> 8);
        }
    }
    s_bSlicesBuilt = true;
}

#ifdef ZN_CRC_CLMUL

// The folding constants, in the bit-reflected form the data has: x^e mod P reflected into 32 bits and shifted
// left by one (the product of two reflected numbers comes out one bit short).
constexpr uint64_t kPolynomial = 0x104C11DB7ull;

constexpr uint64_t Reflect(uint64_t v, int nBits)
{
    uint64_t r = 0;
    for (int i = 0; i < nBits; i++)
    {
        r = (r << 1) | ((v >> i) & 1);
    }
    return r;
}

constexpr uint64_t PowerModP(int e)
{
    uint64_t r = 1;
    for (int i = 0; i < e; i++)
    {
        r <<= 1;
        if (r & (1ull << 32))
        {
            r ^= kPolynomial;
        }
    }
    return r;
}

constexpr uint64_t FoldConstant(int e)
{
    return Reflect(PowerModP(e), 32) << 1;
}

// floor(x^64 / P), for the final Barrett reduction: long division, one bit of the dividend at a time.
constexpr uint64_t BarrettQuotient()
{
    uint64_t q = 0;
    uint64_t r = 0;
    for (int i = 64; i >= 0; i--)
    {
        r = (r << 1) | (i == 64 ? 1 : 0);
        q <<= 1;
        if (r & (1ull << 32))
        {
            r ^= kPolynomial;
            q |= 1;
        }
    }
    return q;
}

constexpr uint64_t kFold512Low = FoldConstant(4 * 128 + 32);  // low half of a 128-bit lane, 64 bytes ahead
constexpr uint64_t kFold512High = FoldConstant(4 * 128 - 32); // its high half
constexpr uint64_t kFold128Low = FoldConstant(128 + 32);      // the same for 16 bytes ahead
constexpr uint64_t kFold128High = FoldConstant(128 - 32);
constexpr uint64_t kFold64 = FoldConstant(64);
constexpr uint64_t kReflectedPolynomial = Reflect(kPolynomial, 33);
constexpr uint64_t kReflectedQuotient = Reflect(BarrettQuotient(), 33);

static_assert(kFold512Low == 0x154442BD4ull && kFold128High == 0x0CCAA009Eull && kFold64 == 0x163CD6124ull,
              "folding constants");
static_assert(kReflectedQuotient == 0x1F7011641ull, "Barrett constant");

#define ZN_CLMUL_TARGET ZN_TARGET_CLMUL
#if defined(__i386__)
// 32-bit Windows keeps the stack 4-byte aligned; the spilled vectors need 16.
#define ZN_CLMUL_ENTRY ZN_CLMUL_TARGET __attribute__((force_align_arg_pointer))
#else
#define ZN_CLMUL_ENTRY ZN_CLMUL_TARGET
#endif

ZN_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next)
{
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

ZN_CLMUL_TARGET inline __m128i Load128(const uint8_t* pb)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
}

// nLength is a multiple of 16, at least 64.
ZN_CLMUL_ENTRY uint32_t UpdateCrcCarryless(uint32_t dwCrc, const uint8_t* pb, size_t nLength)
{
    const __m128i k512 = _mm_set_epi32(static_cast<int>(kFold512High >> 32), static_cast<int>(kFold512High),
                                       static_cast<int>(kFold512Low >> 32), static_cast<int>(kFold512Low));
    const __m128i k128 = _mm_set_epi32(static_cast<int>(kFold128High >> 32), static_cast<int>(kFold128High),
                                       static_cast<int>(kFold128Low >> 32), static_cast<int>(kFold128Low));
    // The register enters as the first four bytes' complement mask: CRC(r, d) = CRC(0, d with r XORed in).
    __m128i x0 = _mm_xor_si128(Load128(pb), _mm_cvtsi32_si128(static_cast<int>(dwCrc)));
    __m128i x1 = Load128(pb + 16);
    __m128i x2 = Load128(pb + 32);
    __m128i x3 = Load128(pb + 48);
    pb += 64;
    nLength -= 64;
    while (nLength >= 64)
    {
        x0 = Fold(x0, k512, Load128(pb));
        x1 = Fold(x1, k512, Load128(pb + 16));
        x2 = Fold(x2, k512, Load128(pb + 32));
        x3 = Fold(x3, k512, Load128(pb + 48));
        pb += 64;
        nLength -= 64;
    }
    __m128i x = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
    while (nLength >= 16)
    {
        x = Fold(x, k128, Load128(pb));
        pb += 16;
        nLength -= 16;
    }

    // 128 bits to 64: the low half times x^96 joins the high half; then the low 32 bits times x^64 join the
    // rest.
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
    const __m128i k64 = _mm_set_epi32(0, 0, static_cast<int>(kFold64 >> 32), static_cast<int>(kFold64));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00));

    // Barrett reduction of the 64 bits to the 32-bit remainder.
    const __m128i kBarrett =
        _mm_set_epi32(static_cast<int>(kReflectedQuotient >> 32), static_cast<int>(kReflectedQuotient),
                      static_cast<int>(kReflectedPolynomial >> 32), static_cast<int>(kReflectedPolynomial));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), kBarrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), kBarrett, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

#endif

// The kernel of the current entry-point call, chosen when it builds its table.
thread_local CrcKernel s_pfnCarrylessKernel;

} // namespace

uint32_t UpdateCrcByTable(uint32_t dwCrc, const uint8_t* pbBytes, size_t nLength)
{
    const uint32_t(*t)[256] = s_adwCrcSlices;
    uint32_t crc = dwCrc;
    while (nLength >= 16)
    {
        uint32_t a = LoadLittleEndian32(pbBytes) ^ crc;
        uint32_t b = LoadLittleEndian32(pbBytes + 4);
        uint32_t c = LoadLittleEndian32(pbBytes + 8);
        uint32_t d = LoadLittleEndian32(pbBytes + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        pbBytes += 16;
        nLength -= 16;
    }
    while (nLength-- > 0)
    {
        crc = t[0][(crc ^ *pbBytes++) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

CrcKernel CarrylessCrcKernel()
{
#ifdef ZN_CRC_CLMUL
    if (ProcessorHasCarrylessMultiply())
    {
        return UpdateCrcCarryless;
    }
#endif
    return nullptr;
}

void BuildCrcTable()
{
    if (!s_bSlicesBuilt)
    {
        BuildSlices();
    }
    s_pfnCarrylessKernel = CarrylessCrcKernel();
    memcpy(g_arj.adwCrcTable, s_adwCrcSlices[0], sizeof g_arj.adwCrcTable);
}

void UpdateCrc(const uint8_t* pbBytes, size_t nLength)
{
    uint32_t crc = g_arj.dwCrc;
    if (nLength >= kCarrylessMinimum && s_pfnCarrylessKernel != nullptr)
    {
        size_t nBulk = nLength & ~static_cast<size_t>(15);
        crc = s_pfnCarrylessKernel(crc, pbBytes, nBulk);
        pbBytes += nBulk;
        nLength -= nBulk;
    }
    g_arj.dwCrc = UpdateCrcByTable(crc, pbBytes, nLength);
}
