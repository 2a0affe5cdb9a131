// znstamp: the build step that turns the bootstrapper and an ARJ payload into one installer, ready to be
// signed. The archive goes directly after the image's last section, the stub header into the DOS header,
// zero padding up to an 8-byte boundary after the archive (where a signature's certificate table goes).
#include "PeImage.h"
#include "StampStream.h"
#include "PayloadRules.h"
#include "SignatureCheck.h"
#include "ToolSupport.h"
#include "env/StubHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// This is an exclusive limit: Stamp refuses a padded length equal to it. Since padded lengths are
// multiples of 8, the largest result it accepts is 2147483640 bytes, so the archive's offset and
// size both fit a positive int32_t.
constexpr uint64_t kMaxResult = uint64_t(1) << 31; // offsets and sizes are signed 32-bit in the bootstrapper

const char* const kUsage =
    "usage: znstamp [--mode standard|silent|BYTE] [--no-verify] BOOTSTRAPPER ARCHIVE OUTPUT\n"
    "       znstamp --info FILE\n"
    "Appends the ARJ archive to the bootstrapper and writes the stub header (archive offset, size,\n"
    "install mode) into its DOS header. BYTE is a raw mode byte, 0 to 255. The archive must test good\n"
    "(every member unpacks with a good CRC, and it ends with its end-of-archive header) unless\n"
    "--no-verify is given. --info prints the header, whether the file is signed and whether its\n"
    "payload tests good.\n";

int Usage()
{
    fputs(kUsage, stderr);
    return 2;
}

// pszFormat must hold exactly one %s, which takes pszArg; pszDetail is printed as plain text after
// a colon. It returns 1 so that callers can print and leave in one statement. That status means
// the work failed, while Usage gives 2 for a bad command line.
int Fail(const char* pszFormat, const char* pszArg, const char* pszDetail = nullptr)
{
    fprintf(stderr, "znstamp: ");
    fprintf(stderr, pszFormat, pszArg);
    if (pszDetail != nullptr)
        fprintf(stderr, ": %s", pszDetail);
    fprintf(stderr, "\n");
    return 1;
}

// The bytes are appended to the vector, which is not cleared first, so callers pass an empty one.
// An empty file is a success that adds nothing.
bool ReadWholeFile(const char* pszPath, std::vector<uint8_t>& bytes)
{
    FILE* pFile = fopen(pszPath, "rb");
    if (pFile == nullptr)
        return false;
    uint8_t abChunk[65536];
    size_t cb;
    while ((cb = fread(abChunk, 1, sizeof(abChunk), pFile)) > 0)
        bytes.insert(bytes.end(), abChunk, abChunk + cb);
    // fread gives 0 both at the end of the file and on a read error; only ferror tells the two
    // apart, and it has to be asked before the file is closed.
    bool bOk = !ferror(pFile);
    fclose(pFile);
    return bOk;
}

bool WriteWholeFile(const char* pszPath, const uint8_t* pb, size_t cb)
{
    FILE* pFile = fopen(pszPath, "wb");
    if (pFile == nullptr)
        return false;
    bool bOk = fwrite(pb, 1, cb, pFile) == cb;
    // The close comes first in the expression so that it also happens after a short write. Its
    // result counts because buffered bytes may reach the disk only then.
    return (fclose(pFile) == 0) && bOk;
}

// Accepts the two names or a number. Base 0 lets the number be decimal, hexadecimal or octal:
// "16", "0x10" and "020" all give 16. *pnMode is written only on success.
bool ParseMode(const char* pszMode, int32_t* pnMode)
{
    if (strcmp(pszMode, "standard") == 0)
        *pnMode = kInstallStandard;
    else if (strcmp(pszMode, "silent") == 0)
        *pnMode = kInstallSilent;
    else
    {
        char* pszEnd = nullptr;
        long nValue = strtol(pszMode, &pszEnd, 0);
        // An empty string parses as 0 with nothing left over, so it needs its own test. The second
        // test catches trailing text such as "12x", and the range test also catches overflow,
        // because strtol then returns the largest or smallest long.
        if (*pszMode == 0 || *pszEnd != 0 || nValue < 0 || nValue > 255)
            return false;
        *pnMode = int32_t(nValue);
    }
    return true;
}

const char* ModeName(int32_t nMode)
{
    return nMode == kInstallStandard ? "standard" : nMode == kInstallSilent ? "silent" : "non-standard value";
}

// The install mode as the bootstrapper reads it from the stub header (the byte, sign-extended), the same in
// the stamp message and in --info.
std::string DescribeMode(const uint8_t* pbStubHeader)
{
    // The mode is taken from the encoded bytes and not from the option, so the text shows what the
    // header really holds. With the sign extension, --mode 200 is stored as 0xC8 and shown as -56.
    StubHeader header = DecodeStubHeader(pbStubHeader);
    char sz[80];
    snprintf(sz, sizeof sz, "%d (%s), byte 0x%02X", header.nInstallMode, ModeName(header.nInstallMode),
             unsigned(pbStubHeader[8]));
    return sz;
}

// Tests a payload held in memory, through a scratch copy (the reader takes a path).
// When it tests good and pFindings is given, also checks it against the bootstrapper's rules.
bool TestPayload(const uint8_t* pb, size_t cb, ArchiveTest* pTest, std::string* pWhy,
                 std::vector<PayloadFinding>* pFindings = nullptr, std::vector<std::string>* pNames = nullptr)
{
    std::string scratch;
    if (!CreateScratchFile(&scratch) || !WriteWholeFile(scratch.c_str(), pb, cb))
    {
        // Writing can fail after the scratch file was created, so a name that has been set is
        // removed here too.
        if (!scratch.empty())
            remove(scratch.c_str());
        *pWhy = "cannot write a scratch copy of the payload to test it";
        return false;
    }
    bool bGood = TestArchive(scratch.c_str(), pTest);
    // The rules are checked through the same scratch path, so this has to happen before the file
    // is removed. After a failed test both lists stay as the caller passed them.
    if (bGood && pFindings != nullptr)
        *pFindings = CheckPayloadRules(scratch.c_str(), pNames);
    remove(scratch.c_str());
    if (!bGood)
        *pWhy = DescribeArchiveTest(*pTest);
    return bGood;
}

// A bad signature is only remembered at first, so the payload is still reported, and it turns the
// final result into 1. A signature that this build cannot check does not count as bad. An
// unreadable file, a failed payload test or a broken payload rule also gives 1.
int Info(const char* pszPath)
{
    std::vector<uint8_t> file;
    if (!ReadWholeFile(pszPath, file))
        return Fail("cannot read %s", pszPath, strerror(errno));
    PeLayout layout;
    if (const char* pszWhy = ParsePeLayout(file.data(), file.size(), &layout))
        return Fail("%s is not a usable PE image", pszPath, pszWhy);
    StubHeader header = DecodeStubHeader(file.data() + kStubHeaderOffset);
    printf("archive offset: %u\n", header.dwArchiveOffset);
    printf("archive size:   %u\n", header.dwArchiveSize);
    printf("install mode:   %s\n", DescribeMode(file.data() + kStubHeaderOffset).c_str());
    printf("file length:    %zu\n", file.size());
    bool bSignatureBad = false;
    if (layout.dwCertTableSize != 0)
    {
        printf("signed:         yes (certificate table of %u bytes at offset %u)\n", layout.dwCertTableSize,
               layout.dwCertTableOffset);
        SignatureCheck signature = CheckSignature(file.data(), file.size(), layout);
        if (!signature.bChecked)
            printf("signature:      not checked (%s)\n", signature.why.c_str());
        else if (!signature.bReadable)
        {
            printf("signature:      unreadable (%s)\n", signature.why.c_str());
            bSignatureBad = true;
        }
        else
        {
            printf("signer:         %s\n", signature.subject.c_str());
            printf("signature:      %s digest %s\n", signature.algorithm.c_str(),
                   !signature.bDigestMatches ? "does not match"
                   : signature.bSignerVerified
                       ? "matches the file"
                       : "matches the file, but the signer's signature over it does not hold");
            bSignatureBad = !signature.bDigestMatches || !signature.bSignerVerified;
        }
        if (bSignatureBad)
            fprintf(stderr, "znstamp: %s: %s\n", pszPath,
                    signature.bReadable ? "signature does not match the file's bytes"
                                        : "the signature cannot be read, so nothing vouches for the file");
    }
    else
        printf("signed:         no\n");

    // The unsigned header fields are passed as signed 32-bit values, the way the bootstrapper
    // holds them: an offset of 0x80000000 or more arrives here as a negative number. This comes
    // before pbArchive is formed from the offset.
    if (!PayloadFitsInFile(int64_t(file.size()), int32_t(header.dwArchiveOffset),
                           int32_t(header.dwArchiveSize)))
        return Fail("%s: the header points past the end of the file (the bootstrapper would refuse it)",
                    pszPath);
    if (header.dwArchiveSize == 0)
    {
        printf("payload:        none (unstamped)\n");
        return bSignatureBad ? 1 : 0;
    }
    const uint8_t* pbArchive = file.data() + header.dwArchiveOffset;
    // The size is tested first so that the two marker bytes are read only when the payload is long
    // enough to hold them.
    if (header.dwArchiveSize < 2 || pbArchive[0] != 0x60 || pbArchive[1] != 0xEA)
        return Fail("%s: the header points inside the file, but not at an ARJ archive", pszPath);
    ArchiveTest test;
    std::string why;
    std::vector<PayloadFinding> findings;
    std::vector<std::string> names;
    if (!TestPayload(pbArchive, header.dwArchiveSize, &test, &why, &findings, &names))
    {
        printf("payload:        ARJ archive, fails the test\n");
        return Fail("%s: the payload fails the test", pszPath, why.c_str());
    }
    printf("payload:        ARJ archive of %d members, tests good\n", test.nCount);
    int nFaults = ReportPayloadFindings("znstamp", findings);
    printf("installer sees: %zu files%s\n", names.size(), nFaults > 0 ? ", with faults (see above)" : "");
    for (const std::string& name : names)
        printf("  %s\n", EscapeName(name.c_str()).c_str());
    // The condition groups as (nFaults > 0 || bSignatureBad) ? 1 : 0, so either problem alone
    // gives 1.
    return nFaults > 0 || bSignatureBad ? 1 : 0;
}

struct StampOptions
{
    int32_t nMode = kInstallStandard;
    bool bVerify = true;
};

// Builds the output as image, archive, then zero padding. The checks on both inputs run before the
// output is opened, so a refused input leaves an existing output file untouched. Once it is open,
// a failure removes it.
int Stamp(const char* pszExe, const char* pszArchive, const char* pszOutput, const StampOptions& options)
{
    // An output that is one of the inputs would be overwritten, or removed when the write fails.
    if (IsSameFile(pszOutput, pszExe) || IsSameFile(pszOutput, pszArchive))
        return Fail("%s is one of the inputs; write the result to a new file", pszOutput);

    std::vector<uint8_t> image;
    if (!ReadWholeFile(pszExe, image))
        return Fail("cannot read %s", pszExe, strerror(errno));
    PeLayout layout;
    if (const char* pszWhy = ParsePeLayout(image.data(), image.size(), &layout))
        return Fail("%s is not a usable PE image", pszExe, pszWhy);
    // Tested before the overlay check, because a certificate table normally lies after the last
    // section and would otherwise be reported as an overlay.
    if (layout.dwCertTableSize != 0)
        return Fail("%s is already signed (it has a certificate table); stamp the unsigned build", pszExe);
    // The archive offset written later is simply image.size(), which is the end of the last
    // section only while these two are equal.
    if (image.size() != layout.qwImageEnd)
        return Fail("%s already carries data after its last section (an overlay); stamp the plain build",
                    pszExe);

    // The sizes decide first: an archive that cannot fit is refused before a byte of it is read or tested.
    uint64_t qwArchive = 0;
    if (!FileLength(pszArchive, &qwArchive))
        return Fail("cannot read %s", pszArchive, strerror(errno));
    // Rounds up to a multiple of 8. An image of 1000 bytes and an archive of 21 give 1021 + 7 =
    // 1028, masked to 1024, so 3 bytes of padding; a sum that is already a multiple gets none.
    uint64_t qwPadded = (image.size() + qwArchive + 7) & ~uint64_t(7);
    if (qwPadded >= kMaxResult)
        return Fail("the result would be 2 GiB or more, which the bootstrapper cannot address (%s)",
                    pszOutput);

    // The archive is tested where it lies and then copied through a bounded buffer, never held whole.
    FILE* pArchive = fopen(pszArchive, "rb");
    if (pArchive == nullptr)
        return Fail("cannot read %s", pszArchive, strerror(errno));
    uint8_t abStart[4] = {};
    bool bArj = fread(abStart, 1, sizeof abStart, pArchive) == sizeof abStart && abStart[0] == 0x60 &&
                abStart[1] == 0xEA;
    // The check consumed four bytes and CopyStream starts at the current position, so without the
    // rewind the copy would begin four bytes into the archive.
    if (!bArj || fseek(pArchive, 0, SEEK_SET) != 0)
    {
        fclose(pArchive);
        return Fail("%s is not an ARJ archive (it does not start with an ARJ header)", pszArchive);
    }
    // --no-verify skips both the unpacking test and the bootstrapper's rules, but not the marker
    // check above. Both work from the path, so pArchive keeps its position at the start.
    if (options.bVerify)
    {
        ArchiveTest test;
        if (!TestArchive(pszArchive, &test))
        {
            fclose(pArchive);
            return Fail("%s fails the test (stamp it anyway with --no-verify)", pszArchive,
                        DescribeArchiveTest(test).c_str());
        }
        if (ReportPayloadFindings("znstamp", CheckPayloadRules(pszArchive)) > 0)
        {
            fclose(pArchive);
            return Fail("%s breaks the bootstrapper's rules (stamp it anyway with --no-verify)", pszArchive);
        }
    }

    // The casts lose nothing, since the size check keeps the sum of both lengths below 2 GiB. The
    // header goes into the image in memory, so it must be encoded before the image is written.
    StubHeader header = {uint32_t(image.size()), uint32_t(qwArchive), options.nMode};
    EncodeStubHeader(header, image.data() + kStubHeaderOffset);

    FILE* pOut = fopen(pszOutput, "wb");
    if (pOut == nullptr)
    {
        fclose(pArchive);
        return Fail("cannot create %s", pszOutput, strerror(errno));
    }
    static const uint8_t abZeros[8] = {};
    // The padding is 0 to 7 bytes, so abZeros is long enough. The writes below run in file order
    // and stop at the first failure. CopyStream catches an archive that became shorter, and the
    // fgetc after it one that grew.
    size_t cbPad = size_t(qwPadded - image.size() - qwArchive);
    // The copy takes exactly the length the sizes were checked with: an archive that changed under us fails.
    bool bOk = fwrite(image.data(), 1, image.size(), pOut) == image.size() &&
               CopyStream(pArchive, qwArchive, pOut) && fgetc(pArchive) == EOF &&
               fwrite(abZeros, 1, cbPad, pOut) == cbPad;
    fclose(pArchive);
    // Closing comes first so that it happens even after a failed write, and a failed close counts
    // as a failed write. The file must also be closed before remove, which Windows refuses for a
    // file still open this way.
    bOk = (fclose(pOut) == 0) && bOk;
    if (!bOk)
    {
        remove(pszOutput);
        return Fail("writing %s failed", pszOutput, strerror(errno));
    }
    printf("%s: archive of %llu bytes at offset %zu, install mode %s\n", pszOutput,
           static_cast<unsigned long long>(qwArchive), image.size(),
           DescribeMode(image.data() + kStubHeaderOffset).c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
    {
        fputs(kUsage, stdout);
        return 0;
    }
    // --info is recognised only as the first of exactly two arguments; anywhere else it reaches
    // the option loop and ends in the usage text.
    if (argc == 3 && strcmp(argv[1], "--info") == 0)
        return FinishStandardOutput("znstamp", Info(argv[2]));
    StampOptions options;
    int iArg = 1;
    // Options must come before the three paths, and when one is repeated the last wins. Whatever
    // starts with "--" here is taken as an option, so the first path cannot start that way.
    while (iArg < argc && strncmp(argv[iArg], "--", 2) == 0)
    {
        // A --mode with nothing after it fails this test and falls through to the usage text, so
        // argv is not read past its last argument.
        if (strcmp(argv[iArg], "--mode") == 0 && iArg + 1 < argc)
        {
            if (!ParseMode(argv[iArg + 1], &options.nMode))
            {
                fprintf(stderr, "znstamp: unknown install mode '%s'\n", argv[iArg + 1]);
                return Usage();
            }
            iArg += 2;
        }
        else if (strcmp(argv[iArg], "--no-verify") == 0)
        {
            options.bVerify = false;
            iArg++;
        }
        else
            return Usage();
    }
    if (argc - iArg != 3)
        return Usage();
    return Stamp(argv[iArg], argv[iArg + 1], argv[iArg + 2], options);
}
