// libFuzzer target over both entry points of the ARJ reader. Each input is an archive file: it is counted,
// its first members are extracted (the first under its own name part), and the extraction results with the
// position remembered between calls are checked against walks from the start. Then the first members are
// unpacked one call at a time and through a member pass of several threads: results, names and output files
// must agree.
#include "arj/ArjMemberPass.h"
#include "arj/ArjReader.h"
#include "arj/ArjWalkCache.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kMembersTried = 5;
// The archive lies in a folder of its own: a member extracted under its name part (never a path) then
// cannot overwrite the archive that the later calls read.
const char* const kArchiveFolder = "archive";
const char* const kArchiveName = "archive/fuzz.arj";

// Removes whatever the extractions wrote into the working folder.
void ClearWorkFolder()
{
    DIR* d = opendir(".");
    if (d == nullptr)
    {
        return;
    }
    while (dirent* e = readdir(d))
    {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && strcmp(e->d_name, kArchiveFolder) != 0)
        {
            unlink(e->d_name);
        }
    }
    closedir(d);
}

std::string ReadAll(const char* pszPath)
{
    std::string bytes;
    if (FILE* f = fopen(pszPath, "rb"))
    {
        char ab[4096];
        size_t n;
        while ((n = fread(ab, 1, sizeof ab, f)) > 0)
        {
            bytes.append(ab, n);
        }
        fclose(f);
    }
    else
    {
        bytes = "(none)";
    }
    return bytes;
}

bool PlaceAsPlacedBin(void*, const char* pszFile, const char*)
{
    return rename(pszFile, "placed.bin") == 0;
}

// Members 1 to nMembers, one call each and then through a pass of three threads (every other member placed by
// the pass itself), stopping at the first failure as the bootstrapper does: every result, name and output must
// be the same.
void CompareWithPass(int32_t nMembers)
{
    struct Step
    {
        int nResult;
        std::string name;
        std::string output;
    };
    Step aSteps[kMembersTried + 1];
    int32_t nDone = 0;
    for (int32_t n = 1; n <= nMembers; n++)
    {
        char szName[256] = "";
        aSteps[n].nResult = ExtractArchiveMember(kArchiveName, n, "one.bin", szName);
        aSteps[n].name = szName;
        aSteps[n].output = ReadAll("one.bin");
        if (n % 2 == 1 && aSteps[n].nResult == 0)
        {
            // As the pass's placer moves it away: a later member that writes nothing finds no file.
            rename("one.bin", "one-placed.bin");
        }
        nDone = n;
        if (aSteps[n].nResult != 0)
        {
            break;
        }
    }
    ArjMemberPass* pPass = StartMemberPass(kArchiveName, nMembers, "parts", 3);
    for (int32_t n = 1; n <= nDone; n++)
    {
        char szName[256] = "";
        bool bPlaced = false;
        int nResult = n % 2 == 0 ? TakePassMember(pPass, n, "pass.bin", szName)
                                 : TakeAndPlacePassMember(pPass, n, "pass.bin", szName, PlaceAsPlacedBin, nullptr,
                                                          &bPlaced);
        if (nResult != aSteps[n].nResult || aSteps[n].name != szName ||
            aSteps[n].output != ReadAll(bPlaced ? "placed.bin" : "pass.bin"))
        {
            abort();
        }
    }
    EndMemberPass(pPass);
    if (access("parts", F_OK) == 0)
    {
        abort(); // the pass removes its folder
    }
}

int16_t ExtractForFuzz(int32_t n, char* szName)
{
    return ExtractArchiveMember(kArchiveName, n, n == 1 ? "" : "out.bin", szName);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* pszTemp = getenv("TMPDIR");
    std::string folder = std::string(pszTemp != nullptr && *pszTemp != '\0' ? pszTemp : "/tmp") + "/znarj-fuzz-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr || chdir(folder.c_str()) != 0 || mkdir(kArchiveFolder, 0700) != 0)
    {
        abort();
    }
    // A member may claim gigabytes of output: writes past this size fail (105) instead of filling the disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {4 << 20, 4 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(kArchiveName, "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0)
    {
        abort();
    }
    ForgetCachedWalk();
    int16_t nCount = CountArchiveMembers(kArchiveName);
    if (nCount == 103 || (nCount < 0 && nCount != -100 && nCount != -101 && nCount != -104 && nCount != -109 &&
                          nCount != -111))
    {
        abort(); // the file exists, and a count failure is one of the negated codes
    }
    int aResults[kMembersTried + 1];
    char szName[256];
    for (int n = 1; n <= kMembersTried; n++)
    {
        aResults[n] = ExtractForFuzz(n, szName); // after member 1 each call resumes where the last one stopped
    }
    ClearWorkFolder();
    for (int n = kMembersTried; n >= 1; n -= 2)
    {
        ForgetCachedWalk();
        if (ExtractForFuzz(n, szName) != aResults[n])
        {
            abort();
        }
    }
    ClearWorkFolder();
    if (nCount > 0)
    {
        CompareWithPass(nCount < kMembersTried ? nCount : kMembersTried);
        ClearWorkFolder();
    }
    return 0;
}
