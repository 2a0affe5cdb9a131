/*
 * Writes the WQL text for a list of update ids and judges the ids that come back. BuildHotFixQuery
 * joins one condition per id with OR, so a single match already returns rows; HotFixIdTally
 * therefore marks each asked id separately through Note, and AllFound is asked once the results
 * are read.
 */
#include "env/InstalledUpdatesQuery.h"

#include "env/BoundedText.h"

namespace
{
// Update ids are ASCII ("KB2919355"); WMI matches them without regard to case.
bool SameId(const char* psz1, const char* psz2)
{
    for (;; ++psz1, ++psz2)
    {
        char c1 = *psz1, c2 = *psz2;
        if (c1 >= 'a' && c1 <= 'z')
            c1 = char(c1 - 'a' + 'A');
        if (c2 >= 'a' && c2 <= 'z')
            c2 = char(c2 - 'a' + 'A');
        if (c1 != c2)
            return false;
        if (c1 == 0)
            return true;
    }
}
} // namespace

bool BuildHotFixQuery(const char* const* ppszIds, int nCount, char* pszOut, size_t cchOut)
{
    if (ppszIds == nullptr || nCount <= 0 || pszOut == nullptr)
        return false;
    // For KB1 and KB2 this becomes: HotFixID = "KB1" OR HotFixID = "KB2".
    char szWhere[260] = {};
    for (int i = 0; i < nCount; ++i)
    {
        if (ppszIds[i] == nullptr)
            return false;
        if (i > 0)
            StringCchCatA(szWhere, sizeof(szWhere), " OR ");
        StringCchCatA(szWhere, sizeof(szWhere), "HotFixID = \"");
        StringCchCatA(szWhere, sizeof(szWhere), ppszIds[i]);
        StringCchCatA(szWhere, sizeof(szWhere), "\"");
    }
    StringCchPrintfA(pszOut, cchOut, "SELECT * FROM Win32_QuickFixEngineering where %s", szWhere);
    return true;
}

// Keeps the caller's array by pointer, so the ids must outlive the tally.
HotFixIdTally::HotFixIdTally(const char* const* ppszIds, int nCount)
    : m_ppszIds(ppszIds), m_nCount(nCount < 0 ? 0 : nCount), m_abFound{}
{
}

void HotFixIdTally::Note(const char* pszReturnedId)
{
    if (pszReturnedId == nullptr)
        return;
    // Goes on after a match, so an id asked twice gets both its slots marked; stopping early would
    // leave AllFound false.
    for (int i = 0; i < m_nCount && i < kMaxIds; ++i)
        if (m_ppszIds[i] != nullptr && SameId(m_ppszIds[i], pszReturnedId))
            m_abFound[i] = true;
}

bool HotFixIdTally::AllFound() const
{
    if (m_nCount == 0 || m_nCount > kMaxIds)
        return false; // nothing asked, or more than can be tallied: never reported as installed
    for (int i = 0; i < m_nCount; ++i)
        if (!m_abFound[i])
            return false;
    return true;
}
