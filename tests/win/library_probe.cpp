// Loads one library in a process of its own, so nothing loaded before decides what is found:
//   zn_library_probe system NAME   through LoadSystemLibrary
//   zn_library_probe search NAME   through the loader's ordinary search (LoadLibraryW), for comparison
// Prints "before=1" when a module of that name was already loaded, then "loaded=" and the loaded file's path
// (empty when nothing was loaded).
#include "env/LibraryLoading.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    printf("before=%d\n", GetModuleHandleW(argv[2]) != nullptr ? 1 : 0);
    HMODULE hModule = wcscmp(argv[1], L"system") == 0 ? LoadSystemLibrary(argv[2]) : LoadLibraryW(argv[2]);
    char szLoaded[MAX_PATH] = {};
    if (hModule != nullptr)
        GetModuleFileNameA(hModule, szLoaded, MAX_PATH);
    printf("loaded=%s\n", szLoaded);
    return 0;
}
