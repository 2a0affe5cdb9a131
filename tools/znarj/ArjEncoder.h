// The compressor of znarj's writer: ARJ method 1, LZ77 matches over the 26624-byte window coded with static
// Huffman codes sent at the start of each block, in exactly the form the bootstrapper's reader decodes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// How hard the match finder looks: kArjPackFast is the default, kArjPackSmall searches longer chains and
// tries two positions ahead before it settles on a match.
enum ArjPackLevel
{
    kArjPackFast,
    kArjPackSmall,
};

struct ArjEncodeResult
{
    uint64_t qwOriginalSize;   // bytes read from the input
    uint64_t qwCompressedSize; // bytes written to the output
    uint32_t dwCrc;            // CRC-32 of the bytes read
    bool bOverLimit;           // the output reached the limit and encoding stopped
    bool bReadFailed;
    bool bWriteFailed;
};

struct ArjEncoderState;

// One compressor; its tables are reused from one member to the next. Not shared between threads.
class CArjEncoder
{
public:
    explicit CArjEncoder(ArjPackLevel level);
    ~CArjEncoder();
    CArjEncoder(const CArjEncoder&) = delete;
    CArjEncoder& operator=(const CArjEncoder&) = delete;

    // Compresses everything pIn gives until its end into pOut. Stops as soon as the output would reach
    // qwOutputLimit bytes (the caller then stores the member instead). False on a read or write failure or
    // at the limit; pResult tells which.
    bool Encode(FILE* pIn, FILE* pOut, uint64_t qwOutputLimit, ArjEncodeResult* pResult);

    // The same over a buffer in memory, for tests: the compressed bytes are appended to *pOut.
    bool EncodeBuffer(const uint8_t* pbData, size_t nSize, uint64_t qwOutputLimit, ArjEncodeResult* pResult,
                      std::vector<uint8_t>* pOut);

private:
    std::unique_ptr<ArjEncoderState> m_pState;
};

// CRC-32 as ARJ stores it (reflected, polynomial 0xEDB88320): start with 0xFFFFFFFF, complement at the end.
uint32_t UpdateArjCrc32(uint32_t dwCrc, const uint8_t* pb, size_t n);
