// Wide text into the ANSI code page, only where every character has its exact counterpart there.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#endif

// The flags an exact conversion into codePage takes. A legacy code page is asked for no best-fit
// look-alikes and reports a replaced character through the default-char flag; UTF-8 can spell every
// character, refuses both (the call would fail), and is asked to reject a lone surrogate instead.
struct AnsiConversionFlags
{
    uint32_t dwFlags;
    bool bReportDefaultUsed; // pass a lpUsedDefaultChar pointer
};
AnsiConversionFlags ExactAnsiConversionFlags(uint32_t codePage);

// A path as GetFinalPathNameByHandle gives it, in the plain form the 8-bit and loader calls take:
// \\?\C:\dir becomes C:\dir, \\?\UNC\server\share\dir becomes \\server\share\dir, any other form is kept.
// False when the result does not fit cchOut characters.
bool PlainPathFromFinal(const wchar_t* pwszFinal, wchar_t* pwszOut, size_t cchOut);

#if defined(_WIN32)
// WideCharToMultiByte into CP_ACP with the flags above: the bytes written (cchWide -1 counts the zero),
// or 0 when the text does not fit or a character has no exact form.
int WideToAnsiExact(const WCHAR* pwsz, int cchWide, char* pszOut, int cbOut);
// The reverse: zero-terminated ANSI text into cchOut wide characters; false when it does not fit or holds a
// byte sequence the code page does not define.
bool AnsiToWideExact(const char* psz, WCHAR* pwszOut, int cchOut);
#endif
