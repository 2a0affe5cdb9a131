// What the processor offers beyond the build's baseline, asked once at run time, so that the hot loops can
// use wider instructions where they exist and keep the baseline code everywhere else.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZN_X86_DISPATCH 1
// Functions built for processors with carry-less multiply (CRC folding) ...
#define ZN_TARGET_CLMUL __attribute__((target("sse2,pclmul")))
// ... and with the BMI1, BMI2 and LZCNT bit instructions (shifts by a register without flags, leading zeros).
#define ZN_TARGET_BMI __attribute__((target("bmi,bmi2,lzcnt")))
#endif

bool ProcessorHasCarrylessMultiply();
bool ProcessorHasBitManipulation();

// For tests: with true, the reader runs its baseline code (table CRC, baseline decoding loops) whatever the
// processor offers, from its next entry-point call on.
void UseBaselineCodeOnly(bool bOnly);
