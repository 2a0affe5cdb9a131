/*
 * Builds a folder name from two successive draws, each reduced to 0-99 and zero-padded, so its
 * length is fixed.
 */
#include "app/WorkFolderName.h"

#include "env/BoundedText.h"

void DrawWorkFolderName(CrtRandom& random, char* nameOut, size_t cchName)
{
    char szPrefix[16];
    int iFirst = random.Next() % 100;
    int iSecond = random.Next() % 100;
    StringCchPrintfA(szPrefix, sizeof(szPrefix), "ZN%02d", iFirst);
    StringCchPrintfA(nameOut, cchName, "%s%02d.ins", szPrefix, iSecond);
}
