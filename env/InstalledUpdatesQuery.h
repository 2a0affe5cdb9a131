// The portable half of the installed-update query: the WQL text for a list of update ids and the rule
// that decides, from the ids WMI returned, whether every asked update is installed.
#pragma once

#include <cstddef>

// "SELECT * FROM Win32_QuickFixEngineering where HotFixID = "id1" OR HotFixID = "id2" ..." into pszOut
// (cchOut characters, cut like the bounded text routines). False for an empty list or a null id.
bool BuildHotFixQuery(const char* const* ppszIds, int nCount, char* pszOut, size_t cchOut);

// Collects the HotFixID of each returned object. An update counts as installed when its id was returned
// at least once; duplicates and objects that match no asked id change nothing.
class HotFixIdTally
{
public:
    HotFixIdTally(const char* const* ppszIds, int nCount);
    void Note(const char* pszReturnedId);
    bool AllFound() const;

private:
    static constexpr int kMaxIds = 32;
    const char* const* m_ppszIds;
    int m_nCount;
    bool m_abFound[kMaxIds];
};
