/*
 * Caches CPUID answers on first use so that callers can choose wider instructions; without
 * ZN_X86_DISPATCH both answers are false.
 */
#include "arj/ArjProcessor.h"

#ifdef ZN_X86_DISPATCH
#include <cpuid.h>
#endif

namespace
{

struct Features
{
    bool bCarrylessMultiply;
    bool bBitManipulation;
};

Features Ask()
{
    Features f = {};
#ifdef ZN_X86_DISPATCH
    unsigned int a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d))
    {
        f.bCarrylessMultiply = (c & bit_PCLMUL) != 0 && (d & bit_SSE2) != 0;
    }
    bool bBmi = false;
    // __cpuid_count does not check the leaf number itself.
    if (__get_cpuid_max(0, nullptr) >= 7)
    {
        __cpuid_count(7, 0, a, b, c, d);
        bBmi = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
    }
    // Without LZCNT the same opcode runs as BSR, giving wrong counts instead of a fault.
    bool bLzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
    f.bBitManipulation = bBmi && bLzcnt;
#endif
    return f;
}

// Asked on first use; the reader runs on one thread. (A function-local static would bring in the C++
// runtime's initialisation guard for nothing.)
Features s_features;
// Shared by all threads without a lock, so StartMemberPass asks before its workers start.
bool s_bAsked;
bool s_bBaselineOnly;
const Features kBaseline = {};

const Features& Known()
{
    // Leaves the cached answers alone, so clearing the flag brings them back.
    if (s_bBaselineOnly)
    {
        return kBaseline;
    }
    if (!s_bAsked)
    {
        s_features = Ask();
        s_bAsked = true;
    }
    return s_features;
}

} // namespace

bool ProcessorHasCarrylessMultiply()
{
    return Known().bCarrylessMultiply;
}

bool ProcessorHasBitManipulation()
{
    return Known().bBitManipulation;
}

void UseBaselineCodeOnly(bool bOnly)
{
    s_bBaselineOnly = bOnly;
}
