#include "app/WorkFolderName.h"

#include "env/BoundedText.h"

#include <cstring>

void DrawWorkFolderName(CrtRandom& random, char* nameOut, size_t cchName)
{
    char szPrefix[16];
    int iFirst = random.Next() % 100;
    int iSecond = random.Next() % 100;
    StringCchPrintfA(szPrefix, sizeof(szPrefix), "ZN%02d", iFirst);
    StringCchPrintfA(nameOut, cchName, "%s%02d.ins", szPrefix, iSecond);
}

bool JoinFolderAndName(const char* pszFolder, const char* pszName, char* pathOut, size_t cchPath)
{
    if (StringCchCopyA(pathOut, cchPath, pszFolder) != 0)
        return false;
    size_t len = strlen(pathOut);
    if ((len == 0 || pathOut[len - 1] != '\\') && StringCchCatA(pathOut, cchPath, "\\") != 0)
        return false;
    return StringCchCatA(pathOut, cchPath, pszName) == 0;
}
