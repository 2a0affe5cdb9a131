// Names of the per-run working folder: "ZN", two two-digit numbers and ".ins", drawn from the
// run-time library's linear congruential generator (the one behind srand/rand on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

class CrtRandom
{
public:
    explicit CrtRandom(uint32_t uSeed) : m_uState(uSeed) {}
    // 0 to 32767: bits 16 to 30 of the next state, as the run-time library's rand() yields them.
    int Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        return int((m_uState >> 16) & 0x7FFF);
    }

private:
    uint32_t m_uState;
};

// Fills nameOut (capacity cchName) with the next folder name the generator gives, for example "ZN0742.ins".
void DrawWorkFolderName(CrtRandom& random, char* nameOut, size_t cchName);
