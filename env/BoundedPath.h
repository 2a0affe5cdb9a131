// An 8-bit path in a fixed buffer that is never cut. Every change either fits whole or changes nothing and
// returns false: a path cut to its buffer could name some other file, so a caller that is told "no" gives up
// on it instead of acting on what is left. Portable, so its rules are tested on the host.
#pragma once

#include <cstddef>
#include <cstring>

// cchCapacity counts the terminating zero, as the bounded text routines do: a path of 260 characters'
// capacity holds at most 259.
template <size_t cchCapacity> class BasicBoundedPath
{
    static_assert(cchCapacity > 3, "a path buffer holds at least a drive root");

public:
    static constexpr size_t kCapacity = cchCapacity;

    BasicBoundedPath() = default;

    const char* Get() const { return m_sz; }
    size_t Length() const { return m_cch; }
    bool IsEmpty() const { return m_cch == 0; }
    bool EndsWithSeparator() const { return m_cch > 0 && m_sz[m_cch - 1] == '\\'; }

    // The path becomes psz; false (nothing changed) when psz is missing or does not fit.
    bool Set(const char* psz)
    {
        if (psz == nullptr)
            return false;
        size_t cch = strlen(psz);
        if (cch >= cchCapacity)
            return false;
        memcpy(m_sz, psz, cch + 1);
        m_cch = cch;
        return true;
    }

    // psz as it stands after the path; false (nothing changed) when it is missing or the whole does not fit.
    bool Append(const char* psz)
    {
        if (psz == nullptr)
            return false;
        size_t cch = strlen(psz);
        if (cch >= cchCapacity - m_cch)
            return false;
        memcpy(m_sz + m_cch, psz, cch + 1);
        m_cch += cch;
        return true;
    }

    // A name inside the folder the path names: one backslash between them, added unless the path already
    // ends with one (an empty path gets one too). False (nothing changed) when the whole does not fit.
    bool AppendName(const char* pszName)
    {
        if (pszName == nullptr)
            return false;
        const bool bSeparator = !EndsWithSeparator();
        if (strlen(pszName) + (bSeparator ? 1 : 0) >= cchCapacity - m_cch)
            return false;
        if (bSeparator)
            Append("\\");
        return Append(pszName);
    }

    // Drops one trailing backslash, as a folder is named to the calls that must not go through a link. A
    // drive root ("C:\") and a lone backslash keep theirs: without it they would name another folder.
    void DropTrailingSeparator()
    {
        if (!EndsWithSeparator() || m_cch == 1 || (m_cch == 3 && m_sz[1] == ':'))
            return;
        m_sz[--m_cch] = 0;
    }

private:
    char m_sz[cchCapacity] = {};
    size_t m_cch = 0;
};

// The paths of the run: 260 characters with the terminating zero (MAX_PATH).
using BoundedPath = BasicBoundedPath<260>;
