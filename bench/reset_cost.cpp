// What giving every member the decoder's starting tables costs: extracts every member of an archive as the
// bootstrapper does (one call per member into a scratch file, then a rename) and times that, then times the
// reset alone, and prints both per member.
#include "arj/ArjReader.h"
#include "arj/ArjReaderState.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace
{

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: reset_cost ARCHIVE EMPTY-FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[2]) + "/";
    const std::string scratch = folder + "NEWFILE.TMP";
    int nMembers = CountArchiveMembers(argv[1]);
    if (nMembers <= 0)
    {
        fprintf(stderr, "reset_cost: no members (%d)\n", nMembers);
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= nMembers; n++)
    {
        char szName[256];
        int nResult = ExtractArchiveMember(argv[1], n, scratch.c_str(), szName);
        if (nResult != 0 || rename(scratch.c_str(), (folder + szName).c_str()) != 0)
        {
            fprintf(stderr, "reset_cost: member %d: %d\n", n, nResult);
            return 1;
        }
    }
    double dExtract = SecondsSince(start) / nMembers;

    constexpr int kRounds = 20;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds * nMembers; i++)
    {
        ResetDecoderTables();
        // Keeps the stores from being dropped as dead.
        __asm__ __volatile__("" : : "r"(&g_arj) : "memory");
    }
    double dReset = SecondsSince(start) / (kRounds * nMembers);
    printf("%d members; per member: extraction %.1f us (reset included), reset %.2f us (%zu bytes), %.2f%%\n",
           nMembers, dExtract * 1e6, dReset * 1e6, sizeof(ArjDecoderTables), 100 * dReset / dExtract);
    return 0;
}
