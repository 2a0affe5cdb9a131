// znstamp: the build step that turns the bootstrapper and an ARJ payload into one installer, ready to be
// signed. The archive goes directly after the image's last section, the stub header into the DOS header,
// zero padding up to an 8-byte boundary after the archive (where a signature's certificate table goes).
#include "PeImage.h"
#include "app/StubHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint64_t kMaxResult = uint64_t(1) << 31; // offsets and sizes are signed 32-bit in the bootstrapper

int Usage()
{
    fprintf(
        stderr,
        "usage: znstamp [--mode standard|silent|BYTE] BOOTSTRAPPER ARCHIVE OUTPUT\n"
        "       znstamp --info FILE\n"
        "Appends the ARJ archive to the bootstrapper and writes the stub header (archive offset, size,\n"
        "install mode) into its DOS header. BYTE is a raw mode byte, 0 to 255. --info prints the header.\n");
    return 2;
}

int Fail(const char* pszFormat, const char* pszArg, const char* pszDetail = nullptr)
{
    fprintf(stderr, "znstamp: ");
    fprintf(stderr, pszFormat, pszArg);
    if (pszDetail != nullptr)
        fprintf(stderr, ": %s", pszDetail);
    fprintf(stderr, "\n");
    return 1;
}

bool ReadWholeFile(const char* pszPath, std::vector<uint8_t>& bytes)
{
    FILE* pFile = fopen(pszPath, "rb");
    if (pFile == nullptr)
        return false;
    uint8_t abChunk[65536];
    size_t cb;
    while ((cb = fread(abChunk, 1, sizeof(abChunk), pFile)) > 0)
        bytes.insert(bytes.end(), abChunk, abChunk + cb);
    bool bOk = !ferror(pFile);
    fclose(pFile);
    return bOk;
}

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

int Info(const char* pszPath)
{
    std::vector<uint8_t> file;
    if (!ReadWholeFile(pszPath, file))
        return Fail("cannot read %s", pszPath, strerror(errno));
    if (file.size() < kStubHeaderOffset + kStubHeaderSize)
        return Fail("%s is too short to hold a stub header", pszPath);
    StubHeader header = DecodeStubHeader(file.data() + kStubHeaderOffset);
    printf("archive offset: %u\n", header.dwArchiveOffset);
    printf("archive size:   %u\n", header.dwArchiveSize);
    printf("install mode:   %d (%s), byte 0x%02X\n", header.nInstallMode, ModeName(header.nInstallMode),
           unsigned(file[kStubHeaderOffset + 8]));
    printf("file length:    %zu\n", file.size());

    if (!PayloadFitsInFile(int64_t(file.size()), int32_t(header.dwArchiveOffset),
                           int32_t(header.dwArchiveSize)))
        return Fail("%s: the header points past the end of the file (the bootstrapper would refuse it)",
                    pszPath);
    if (header.dwArchiveSize == 0)
    {
        printf("payload:        none (unstamped)\n");
        return 0;
    }
    const uint8_t* pbArchive = file.data() + header.dwArchiveOffset;
    if (header.dwArchiveSize < 2 || pbArchive[0] != 0x60 || pbArchive[1] != 0xEA)
        return Fail("%s: the header points inside the file, but not at an ARJ archive", pszPath);
    printf("payload:        ARJ archive inside the file\n");
    return 0;
}

int Stamp(const char* pszExe, const char* pszArchive, const char* pszOutput, int32_t nMode)
{
    std::vector<uint8_t> image, archive;
    if (!ReadWholeFile(pszExe, image))
        return Fail("cannot read %s", pszExe, strerror(errno));
    PeLayout layout;
    if (const char* pszWhy = ParsePeLayout(image.data(), image.size(), &layout))
        return Fail("%s is not a usable PE image", pszExe, pszWhy);
    if (layout.dwCertTableSize != 0)
        return Fail("%s is already signed (it has a certificate table); stamp the unsigned build", pszExe);
    if (image.size() != layout.qwImageEnd)
        return Fail("%s already carries data after its last section (an overlay); stamp the plain build",
                    pszExe);

    if (!ReadWholeFile(pszArchive, archive))
        return Fail("cannot read %s", pszArchive, strerror(errno));
    if (archive.size() < 4 || archive[0] != 0x60 || archive[1] != 0xEA)
        return Fail("%s is not an ARJ archive (it does not start with an ARJ header)", pszArchive);

    uint64_t qwPadded = (image.size() + archive.size() + 7) & ~uint64_t(7);
    if (qwPadded >= kMaxResult)
        return Fail("the result would be 2 GiB or more, which the bootstrapper cannot address (%s)",
                    pszOutput);

    StubHeader header = {uint32_t(image.size()), uint32_t(archive.size()), nMode};
    EncodeStubHeader(header, image.data() + kStubHeaderOffset);

    FILE* pOut = fopen(pszOutput, "wb");
    if (pOut == nullptr)
        return Fail("cannot create %s", pszOutput, strerror(errno));
    static const uint8_t abZeros[8] = {};
    size_t cbPad = size_t(qwPadded - image.size() - archive.size());
    bool bOk = fwrite(image.data(), 1, image.size(), pOut) == image.size() &&
               fwrite(archive.data(), 1, archive.size(), pOut) == archive.size() &&
               fwrite(abZeros, 1, cbPad, pOut) == cbPad;
    bOk = (fclose(pOut) == 0) && bOk;
    if (!bOk)
    {
        remove(pszOutput);
        return Fail("writing %s failed", pszOutput, strerror(errno));
    }
    printf("%s: archive of %zu bytes at offset %zu, install mode %d (%s)\n", pszOutput, archive.size(),
           image.size(), nMode, ModeName(nMode));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--info") == 0)
        return Info(argv[2]);
    int32_t nMode = kInstallStandard;
    int iArg = 1;
    if (argc > 2 && strcmp(argv[1], "--mode") == 0)
    {
        if (!ParseMode(argv[2], &nMode))
        {
            fprintf(stderr, "znstamp: unknown install mode '%s'\n", argv[2]);
            return Usage();
        }
        iArg = 3;
    }
    if (argc - iArg != 3)
        return Usage();
    return Stamp(argv[iArg], argv[iArg + 1], argv[iArg + 2], nMode);
}
