// Bounded text routines: every fixed-size text buffer of the bootstrapper is written through these.
// They behave like the Windows SDK's safe-string functions of the same names (capacity in characters,
// result always zero-terminated, a cut reported as STRSAFE_E_INSUFFICIENT_BUFFER), but are our own
// portable code, so the same logic is built and tested on the host.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
typedef int32_t HRESULT;
#endif

#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#endif
#ifndef STRSAFE_E_INVALID_PARAMETER
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)
#endif
#ifndef STRSAFE_MAX_CCH
#define STRSAFE_MAX_CCH 2147483647
#endif

HRESULT StringCchCopyA(char* pszDest, size_t cchDest, const char* pszSrc);
HRESULT StringCchCopyW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc);
HRESULT StringCchCatA(char* pszDest, size_t cchDest, const char* pszSrc);
HRESULT StringCchCatW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc);
HRESULT StringCchPrintfA(char* pszDest, size_t cchDest, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));
HRESULT StringCchPrintfW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszFormat, ...);
HRESULT StringCchVPrintfA(char* pszDest, size_t cchDest, const char* pszFormat, va_list args);
HRESULT StringCchVPrintfW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszFormat, va_list args);
