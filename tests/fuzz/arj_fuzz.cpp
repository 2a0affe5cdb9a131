// libFuzzer target over both entry points of the ARJ reader. Each input is an archive file: it is counted,
// its first members are extracted (the first under its own name part), and the extraction results with the
// position remembered between calls are checked against walks from the start.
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
    return 0;
}
