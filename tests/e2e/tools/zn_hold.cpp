// Holds a file open without delete sharing, as another program might, until it is ended:
//   zn_hold PATH   prints "held" once the file is open; exits 1 when it cannot be opened.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: zn_hold PATH\n");
        return 2;
    }
    HANDLE hFile = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return 1;
    printf("held\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
