// The record that holds every piece of the ARJ reader's state, one per thread, and the sizes that shape it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

constexpr int kHeaderId = 0xEA60;
constexpr int kMaxBasicHeaderSize = 2600;
constexpr int kFixedHeaderFields = 30; // bytes 0 to 29 of a basic header: the fields read at fixed offsets
constexpr int kMemberNameSize = 512;
constexpr int kNamePartSize = 256;
constexpr int kArchivePathSize = 512;
constexpr int kRequestedOutputSize = 256;
constexpr int kOutputPathSize = 260;

constexpr int kWindowSize = 26624;
constexpr int kLiteralSymbols = 510;    // 0-255 literal bytes, 256-509 match lengths 3-256
constexpr int kPositionSymbols = 17;
constexpr int kPreTreeSymbols = 19;
constexpr int kLiteralTableBits = 12;
constexpr int kSmallTableBits = 8;
constexpr int kTreeNodes = 1019;
constexpr int kMaxCodeLength = 16;
// The bit input's register is one machine word, so that 32-bit builds shift and test it in single
// instructions. ZN_ARJ_NARROW_REGISTER gives a 64-bit build the 32-bit register and table entries, so that
// the i686 build's decoding paths run in the host's tests (its 32-bit CRC entry and pointer width do not).
#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(ZN_ARJ_NARROW_REGISTER)
#define ZN_ARJ_WIDE_REGISTER 1
#else
#define ZN_ARJ_WIDE_REGISTER 0
#endif

// Literal/length table entries: symbol or node number times this, plus the code length (0 to 16). The length
// field is as wide as a shift count of the bit input's register (6 bits for 64, 5 for 32), so that the
// decoder can shift by the entry itself where the processor masks shift counts.
constexpr int kLiteralEntryShift = ZN_ARJ_WIDE_REGISTER ? 6 : 5;
constexpr int kLiteralEntryScale = 1 << kLiteralEntryShift;

// Compressed bytes are taken from the archive in blocks of this size, never past the member's compressed size.
constexpr int kInputBlockSize = 65536;

// The bit input's register.
#if ZN_ARJ_WIDE_REGISTER
using BitRegister = uint64_t;
#else
using BitRegister = uint32_t;
#endif

// What identifies one state of an archive file: its size, its last-write time, the time its data or metadata
// last changed (which a rewrite that puts the old last-write time back still moves) and the identity of the
// file itself (volume and file number).
struct ArjFileStamp
{
    bool bKnown;
    int64_t nSize;
    int64_t nWriteTime; // in the platform's finest unit
    int64_t nChangeTime;
    uint64_t nVolume;
    uint64_t nFileId;
};

// Where the next member header lies, as learnt by an earlier extraction walk over the same, unchanged archive.
struct ArjWalkCache
{
    bool bValid;
    char szArchivePath[kArchivePathSize];
    ArjFileStamp stamp;
    int64_t nArchiveStart;  // offset of the main header
    int32_t nMembersDone;   // member headers 1 to this number were accepted ...
    int64_t nNextHeader;    // ... and member header nMembersDone + 1 begins here
};

// The decoders' code tables and block state. Every member starts from the same tables, all zero, whatever was
// decoded before it in the process: damaged code data can reach entries that its own block headers never
// wrote, and its result must still depend on the archive alone. Anything a decoder keeps from block to block
// belongs here.
struct ArjDecoderTables
{
    uint16_t wBlockLeft;
    uint8_t abSmallLengths[kPreTreeSymbols];
    uint8_t abLiteralLengths[kLiteralSymbols];
    uint16_t awSmallTable[1 << kSmallTableBits];
    // The literal/length table holds each entry's symbol (or tree node) times kLiteralEntryScale plus the
    // symbol's code length, so that the decoder's inner loop needs one lookup per code.
    uint16_t awLiteralTable[1 << kLiteralTableBits];
    uint16_t awLeft[kTreeNodes];
    uint16_t awRight[kTreeNodes];
    // Derived from awSmallTable after each block header, for the decoder's inner loop: a position code's
    // length, its number of extra bits and its base distance in one entry (kNeedsTreeWalk where the lookup
    // leads into the tree).
    uint32_t adwPositionLookup[1 << kSmallTableBits];
};

struct ArjReaderState : ArjDecoderTables
{
    FILE* pArchiveFile;
    FILE* pOutputFile;
    char szArchivePath[kArchivePathSize];
    char szRequestedOutput[kRequestedOutputSize];
    char szOutputPath[kOutputPathSize];
    bool
        bRequestedOutputTooLong; // the caller's output path did not fit; opening it fails with kArjCannotOpen
    uint8_t bCountMode;
    int32_t nMemberCounter;

    uint8_t abHeader[kMaxBasicHeaderSize];
    uint16_t wHeaderSize;
    uint8_t bFirstPartSize;
    uint8_t bArchiverVersion;
    uint8_t bMinVersion;
    uint8_t bHostSystem;
    uint8_t bFlags;
    uint16_t wMethod;
    int32_t nFileType;
    uint32_t dwCompressedLeft;
    uint32_t dwOriginalSize; // unsigned: a member may hold 2 GiB or more
    uint32_t dwMemberCrc;
    int16_t nEntryPos;
    char szMemberName[kMemberNameSize];
    char szNamePart[kNamePartSize];

    uint32_t adwCrcTable[256];
    uint32_t dwCrc;

    // Bit input: the next bits of the member's stream, the next bit in the most significant position of
    // uBitRegister; nBitCount of them are valid (the 16-bit view of the stream is the top 16 of these bits).
    // Bytes come from pInput[nInputNext .. nInputEnd), which block reads refill from the archive.
    BitRegister uBitRegister;
    int nBitCount;
    uint8_t* pInput;
    int nInputNext;
    int nInputEnd;

    uint8_t* pWindow;

    // An archive kept open between extraction calls (HoldArchiveOpen): its stream and path.
    bool bHoldArchive;
    FILE* pHeldArchive;
    char szHeldPath[kArchivePathSize];
    bool bArchiveReused; // this call reads the held stream, already used by earlier calls

    ArjFileStamp archiveStamp; // of the archive open in this call
    int64_t nArchiveStart;     // where this call found the main header
    ArjWalkCache cache;
};

// The reader's state of the calling thread: each thread that calls the entry points has its own. The state is
// plain data, zero at the start of each thread, so GCC and Clang take it as __thread: every access is then an
// offset from the thread pointer, where an extern thread_local costs a test for a start-up routine (and keeps
// the decoders' loops from holding its fields in registers).
#if defined(__GNUC__)
#define ZN_ARJ_THREAD_STATE __thread
#else
#define ZN_ARJ_THREAD_STATE thread_local
#endif
static_assert(std::is_trivial<ArjReaderState>::value, "the reader's state must need no construction");
extern ZN_ARJ_THREAD_STATE ArjReaderState g_arj;

// Gives the decoder tables their starting state (all zero) before a member is extracted.
void ResetDecoderTables();
