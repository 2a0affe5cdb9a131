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

// COM or LPT followed by a digit 1 to 9 or by a superscript one, two or three, which Windows takes for the
// same devices: as the single byte of the Windows code pages (0xB9, 0xB2, 0xB3) or in UTF-8 (C2 B9, B2, B3).
bool IsNumberedDevice(const char* pszBase, size_t nBase)
{
    if (nBase < 4 || (memcmp(pszBase, "COM", 3) != 0 && memcmp(pszBase, "LPT", 3) != 0))
    {
        return false;
    }
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(pszBase) + 3;
    auto isSuperscript = [](unsigned char c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
    if (nBase == 4)
    {
        return (pb[0] >= '1' && pb[0] <= '9') || isSuperscript(pb[0]);
    }
    return nBase == 5 && pb[0] == 0xC2 && isSuperscript(pb[1]);
}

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
        unsigned char c = static_cast<unsigned char>(pszName[i]);
        szBase[i] = c < 0x80 ? static_cast<char>(toupper(c)) : static_cast<char>(c);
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
    return IsNumberedDevice(szBase, nBase);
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
