#include "arj/ArjNamePart.h"

#include "arj/ArjReaderState.h"

#include <cctype>
#include <cstring>

bool TakeNamePart()
{
    ArjReaderState& s = g_arj;
    size_t nNameLength = strlen(s.szMemberName);
    if (s.nEntryPos < 0 || static_cast<size_t>(s.nEntryPos) > nNameLength)
    {
        s.szNamePart[0] = '\0';
        return false;
    }
    const char* pszPart = s.szMemberName + s.nEntryPos;
    size_t nLength = nNameLength - static_cast<size_t>(s.nEntryPos);
    bool bFits = nLength < kNamePartSize;
    if (!bFits)
    {
        nLength = kNamePartSize - 1;
    }
    memcpy(s.szNamePart, pszPart, nLength);
    s.szNamePart[nLength] = '\0';
    return bFits;
}

namespace
{

bool IsReservedDeviceName(const char* pszName)
{
    // Windows resolves the device whatever follows the first dot, and ignores trailing spaces before it.
    size_t nBase = strcspn(pszName, ".");
    while (nBase > 0 && pszName[nBase - 1] == ' ')
    {
        nBase--;
    }
    char szBase[8];
    if (nBase == 0 || nBase >= sizeof szBase)
    {
        return false;
    }
    for (size_t i = 0; i < nBase; i++)
    {
        szBase[i] = static_cast<char>(toupper(static_cast<unsigned char>(pszName[i])));
    }
    szBase[nBase] = '\0';
    static const char* const apszDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* pszDevice : apszDevices)
    {
        if (strcmp(szBase, pszDevice) == 0)
        {
            return true;
        }
    }
    return nBase == 4 && (memcmp(szBase, "COM", 3) == 0 || memcmp(szBase, "LPT", 3) == 0) && szBase[3] >= '1' &&
           szBase[3] <= '9';
}

} // namespace

bool IsSafeNamePart(const char* pszName)
{
    if (pszName[0] == '\0' || strspn(pszName, ". ") == strlen(pszName))
    {
        return false;
    }
    for (const char* p = pszName; *p != '\0'; p++)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20)
        {
            return false;
        }
    }
    return !IsReservedDeviceName(pszName);
}
