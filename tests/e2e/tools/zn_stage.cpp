// Stages the payload of a bootstrapper the way start-up does (stub header, then the copy) into a folder:
// zn_stage BOOTSTRAPPER FOLDER\ leaves FOLDER\zndata.arj and prints the header it read.
#include "app/PayloadStaging.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: zn_stage BOOTSTRAPPER FOLDER\\\n");
        return 2;
    }
    HANDLE hExe = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    int nMode = 0, nOffset = 0, nSize = 0;
    if (!ReadStubHeader(hExe, &nMode, &nOffset, &nSize))
        return 1;
    printf("offset=%d size=%d mode=%d\n", nOffset, nSize, nMode);
    bool bCopied = CopyPayloadToFolder(hExe, argv[2], nOffset, nSize) == PayloadCopyResult::Copied;
    CloseHandle(hExe);
    return bCopied ? 0 : 1;
}
