/*
 * Parses the archive command's options, collects the input files and writes the archive.
 * Collection and writing share one success flag and one error string, so a failed collection skips
 * the write and both failures end in the same report. The 1 or 0 goes to stdout first, followed by
 * the totals on success, while warnings and errors go to stderr.
 */
#include "ArjWriterCommand.h"

#include "ArjWriter.h"
#include "ToolSupport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

} // namespace

int RunArchiveCommand(int argc, char** argv)
{
    ArjWriterOptions options;
    int i = 1;
    // A lone "-" ends the options and is taken as the archive name. "--" is skipped, so names
    // after it may start with a dash.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++)
    {
        if (strcmp(argv[i], "-m0") == 0)
        {
            options.bStoreOnly = true;
        }
        else if (strcmp(argv[i], "-m1") == 0)
        {
            // The later of -m0 and -m1 wins; neither touches the level.
            options.bStoreOnly = false;
        }
        else if (strcmp(argv[i], "--small") == 0)
        {
            options.level = kArjPackSmall;
        }
        else if (strcmp(argv[i], "--") == 0)
        {
            i++;
            break;
        }
        else
        {
            fprintf(stderr, "znarj: unknown option %s\n", argv[i]);
            return kUsageError;
        }
    }
    if (argc - i < 2)
    {
        fprintf(stderr, "usage: znarj a [-m0|-m1] [--small] ARCHIVE FOLDER|FILE...\n");
        return kUsageError;
    }
    const char* pszArchive = argv[i];
    std::vector<std::string> inputs(argv + i + 1, argv + argc);
    std::vector<ArjInputFile> files;
    std::vector<std::string> warnings;
    std::string error;
    bool bOk = CollectArchiveInputs(inputs, pszArchive, &files, &warnings, &error);
    // Printed even when collection failed, ahead of the error.
    for (const std::string& warning : warnings)
    {
        fprintf(stderr, "znarj: warning: %s\n", warning.c_str());
    }
    ArjWriteTotals totals;
    if (bOk)
    {
        bOk = WriteArjArchive(pszArchive, files, options, &totals, &error);
    }
    printf("%d\n", bOk ? 1 : 0);
    if (!bOk)
    {
        fprintf(stderr, "znarj: %s\n", error.c_str());
        return kFailure;
    }
    printf("%zu members, %llu bytes packed into %llu\n", totals.nMembers,
           static_cast<unsigned long long>(totals.qwOriginal),
           static_cast<unsigned long long>(totals.qwArchive));
    return 0;
}
