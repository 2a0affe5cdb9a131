// The rename and delete list over the system's profile functions and the standard library's file calls.
#include "handoff/RenameList.h"

#include "handoff/RenameListCore.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Sections are read whole: the buffer grows until the profile reader no longer reports a cut.
constexpr DWORD kFirstSectionChars = 2000;
constexpr DWORD kMostSectionChars = 16u << 20;

class WinRenameListHost final : public RenameListHost
{
public:
    char* ReadSection(const char* pszSection, const char* pszListPath) override
    {
        for (DWORD cch = kFirstSectionChars; cch <= kMostSectionChars; cch *= 2)
        {
            char* pszBuffer = static_cast<char*>(malloc(cch));
            if (pszBuffer == nullptr)
                return nullptr;
            DWORD cchRead = GetPrivateProfileSectionA(pszSection, pszBuffer, cch, pszListPath);
            // A cut section comes back as cch - 2 characters.
            if (cchRead + 2 < cch)
                return pszBuffer;
            free(pszBuffer);
        }
        return nullptr;
    }

    int RenameFile(const char* pszFrom, const char* pszTo) override { return rename(pszFrom, pszTo); }

    int RemoveFile(const char* pszPath, uint32_t* pdwError) override
    {
        if (remove(pszPath) == 0)
            return 0;
        *pdwError = GetLastError();
        return -1;
    }

    void Debug(const char* pszText) override { OutputDebugStringA(pszText); }
};
} // namespace

BOOL PerformRenameOperation(const char* pszArchiveFolder, BYTE bIs64BitOS)
{
    WinRenameListHost host;
    return ApplyRenameList(host, pszArchiveFolder, bIs64BitOS);
}
