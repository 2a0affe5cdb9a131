#include "env/BoundedText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace
{

constexpr HRESULT S_OK_VALUE = 0;

bool CapacityIsValid(size_t cch)
{
    return cch != 0 && cch <= STRSAFE_MAX_CCH;
}

// Copies as much of pszSrc as fits into cch characters and terminates. Shared by copy and append.
template <typename Ch> HRESULT CopyBounded(Ch* pszDest, size_t cch, const Ch* pszSrc)
{
    size_t i = 0;
    if (pszSrc != nullptr)
    {
        for (; i + 1 < cch && pszSrc[i] != 0; ++i)
            pszDest[i] = pszSrc[i];
    }
    pszDest[i] = 0;
    return (pszSrc != nullptr && pszSrc[i] != 0) ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK_VALUE;
}

template <typename Ch> HRESULT Copy(Ch* pszDest, size_t cch, const Ch* pszSrc)
{
    if (pszDest == nullptr || cch == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!CapacityIsValid(cch))
    {
        pszDest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    return CopyBounded(pszDest, cch, pszSrc);
}

template <typename Ch> HRESULT Cat(Ch* pszDest, size_t cch, const Ch* pszSrc)
{
    if (pszDest == nullptr || !CapacityIsValid(cch))
        return STRSAFE_E_INVALID_PARAMETER;
    size_t len = 0;
    while (len < cch && pszDest[len] != 0)
        ++len;
    if (len == cch)
        return STRSAFE_E_INVALID_PARAMETER; // no terminator within the capacity: leave the buffer alone
    return CopyBounded(pszDest + len, cch - len, pszSrc);
}

// Wide templates are written the Windows way: %s and %c take wide text, %hs, %S and %hc, %C narrow text,
// %I64 a 64-bit integer. The standard wide formatter reads %s as narrow text, so a template is turned into
// its standard spelling first. False when the template does not fit the work buffer.
bool TranslateWideFormat(const wchar_t* pszFormat, wchar_t* pszOut, size_t cchOut)
{
    size_t o = 0;
    auto put = [&](wchar_t ch) {
        if (o + 1 >= cchOut)
            return false;
        pszOut[o++] = ch;
        return true;
    };
    for (const wchar_t* p = pszFormat; *p != 0;)
    {
        if (*p != L'%')
        {
            if (!put(*p++))
                return false;
            continue;
        }
        if (!put(*p++))
            return false;
        if (*p == L'%')
        {
            if (!put(*p++))
                return false;
            continue;
        }
        while (*p != 0 && wcschr(L"-+ #0123456789.*", *p) != nullptr) // flags, width, precision
            if (!put(*p++))
                return false;
        enum { kNone, kNarrow, kWide } width = kNone;
        if (p[0] == L'h' && p[1] != L'h' && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C'))
            width = kNarrow, ++p;
        else if ((p[0] == L'l' || p[0] == L'w') && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C'))
            width = kWide, ++p;
        else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4')
        {
            p += 3;
            if (!put(L'l') || !put(L'l'))
                return false;
        }
        else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2')
            p += 3;
        wchar_t type = *p;
        if (type == L's' || type == L'c' || type == L'S' || type == L'C')
        {
            bool bUpper = type == L'S' || type == L'C';
            bool bWide = width == kWide || (width == kNone && !bUpper);
            if (bWide && !put(L'l'))
                return false;
            if (!put(bUpper ? wchar_t(type + (L'a' - L'A')) : type))
                return false;
            ++p;
        }
    }
    pszOut[o] = 0;
    return true;
}

// Formats into a heap buffer that grows until the whole text fits, then keeps the part that fits the
// caller's buffer. Used only when the direct attempt did not fit: wide formatting reports a cut as a
// failure without saying what it stored, so the cut text is made here instead.
HRESULT FormatWideOverflow(wchar_t* pszDest, size_t cch, const wchar_t* pszFormat, va_list args)
{
    constexpr size_t kLimit = size_t(1) << 22;
    for (size_t size = cch * 2 < 1024 ? 1024 : cch * 2; size <= kLimit; size *= 2)
    {
        wchar_t* pszWork = new (std::nothrow) wchar_t[size];
        if (pszWork == nullptr)
            break;
        va_list copy;
        va_copy(copy, args);
        int n = vswprintf(pszWork, size, pszFormat, copy);
        va_end(copy);
        if (n >= 0 && size_t(n) < size)
        {
            CopyBounded(pszDest, cch, pszWork);
            delete[] pszWork;
            return size_t(n) < cch ? S_OK_VALUE : STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        delete[] pszWork;
    }
    pszDest[cch - 1] = 0; // a formatting error (or text beyond any sane size): terminated, reported as a cut
    return STRSAFE_E_INSUFFICIENT_BUFFER;
}

} // namespace

HRESULT StringCchCopyA(char* pszDest, size_t cchDest, const char* pszSrc)
{
    return Copy(pszDest, cchDest, pszSrc);
}

HRESULT StringCchCopyW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc)
{
    return Copy(pszDest, cchDest, pszSrc);
}

HRESULT StringCchCatA(char* pszDest, size_t cchDest, const char* pszSrc)
{
    return Cat(pszDest, cchDest, pszSrc);
}

HRESULT StringCchCatW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc)
{
    return Cat(pszDest, cchDest, pszSrc);
}

HRESULT StringCchVPrintfA(char* pszDest, size_t cchDest, const char* pszFormat, va_list args)
{
    if (pszDest == nullptr || cchDest == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!CapacityIsValid(cchDest) || pszFormat == nullptr)
    {
        pszDest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    int n = vsnprintf(pszDest, cchDest, pszFormat, args);
    if (n < 0)
    {
        pszDest[cchDest - 1] = 0;
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    return size_t(n) < cchDest ? S_OK_VALUE : STRSAFE_E_INSUFFICIENT_BUFFER;
}

HRESULT StringCchVPrintfW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszFormat, va_list args)
{
    if (pszDest == nullptr || cchDest == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!CapacityIsValid(cchDest) || pszFormat == nullptr)
    {
        pszDest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    wchar_t szFormat[1024];
    if (!TranslateWideFormat(pszFormat, szFormat, 1024))
    {
        pszDest[0] = 0; // a template beyond any the system uses: a formatting error
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    va_list copy;
    va_copy(copy, args);
    int n = vswprintf(pszDest, cchDest, szFormat, copy);
    va_end(copy);
    if (n >= 0 && size_t(n) < cchDest)
        return S_OK_VALUE;
    return FormatWideOverflow(pszDest, cchDest, szFormat, args);
}

HRESULT StringCchPrintfA(char* pszDest, size_t cchDest, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    HRESULT hr = StringCchVPrintfA(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT StringCchPrintfW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    HRESULT hr = StringCchVPrintfW(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return hr;
}
