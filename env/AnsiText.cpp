/*
 * Converts text to and from the ANSI code page, treating any loss as failure, and strips the
 * long-path prefix from final paths. WideToAnsiExact takes its flags from
 * ExactAnsiConversionFlags, since code pages differ in what they accept.
 */
#include "env/AnsiText.h"

#include "env/BoundedText.h"

#include <cwchar>

namespace
{
constexpr uint32_t kCodePageUtf7 = 65000;
constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kNoBestFitChars = 0x00000400;    // WC_NO_BEST_FIT_CHARS
constexpr uint32_t kErrorInvalidChars = 0x00000080; // WC_ERR_INVALID_CHARS
} // namespace

AnsiConversionFlags ExactAnsiConversionFlags(uint32_t codePage)
{
    if (codePage == kCodePageUtf8)
        return {kErrorInvalidChars, false};
    // UTF-7 accepts neither flags nor the default-char pointer.
    if (codePage == kCodePageUtf7)
        return {0, false};
    return {kNoBestFitChars, true};
}

bool PlainPathFromFinal(const wchar_t* pwszFinal, wchar_t* pwszOut, size_t cchOut)
{
    // Tested before the shorter prefix, which it also matches and which would leave
    // UNC\server\share.
    if (wcsncmp(pwszFinal, L"\\\\?\\UNC\\", 8) == 0)
    {
        if (cchOut < 2)
            return false;
        pwszOut[0] = L'\\'; // the second backslash is the one before the server name
        return StringCchCopyW(pwszOut + 1, cchOut - 1, pwszFinal + 7) == 0;
    }
    if (wcsncmp(pwszFinal, L"\\\\?\\", 4) == 0)
        return StringCchCopyW(pwszOut, cchOut, pwszFinal + 4) == 0;
    return StringCchCopyW(pwszOut, cchOut, pwszFinal) == 0;
}

#if defined(_WIN32)
int WideToAnsiExact(const WCHAR* pwsz, int cchWide, char* pszOut, int cbOut)
{
    AnsiConversionFlags flags = ExactAnsiConversionFlags(GetACP());
    BOOL bDefaultUsed = FALSE;
    int cb = WideCharToMultiByte(CP_ACP, flags.dwFlags, pwsz, cchWide, pszOut, cbOut, nullptr,
                                 flags.bReportDefaultUsed ? &bDefaultUsed : nullptr);
    // A replaced character still counts as success for the call, so the flag decides; it stays
    // FALSE when not passed.
    return bDefaultUsed ? 0 : cb;
}

bool AnsiToWideExact(const char* psz, WCHAR* pwszOut, int cchOut)
{
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, -1, pwszOut, cchOut) > 0;
}
#endif
