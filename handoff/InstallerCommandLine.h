// The installer's command line, composed apart from the process start so that it is tested on the host.
#pragma once

#include <cstddef>

// The longest command line the process start accepts, in characters, its terminating zero included.
constexpr size_t kMaxInstallerCommandLine = 32767;

// pszWorkFolder + "setp.exe", one blank, the bootstrapper's own path, then: a blank and pszParam when that is
// not empty (no mode switch, no hand-off path); otherwise " /SILENT" for mode exactly 1 and " /STANDARD" for
// any other mode, followed by a blank and pszZNPath when that is not empty. The own path is its short form,
// or the long form when the short form could not be had (pszShortOwnPath empty). Nothing is cut, and only
// a path that would otherwise be split (the program with its folder, the own path) is quoted, when it holds
// a blank or a tab. A heap string the caller frees with free(); null when no memory could be had or a path
// holds a quote, which no quoting could carry.
wchar_t* BuildInstallerCommandLine(const wchar_t* pszWorkFolder, const wchar_t* pszShortOwnPath,
                                   const wchar_t* pszLongOwnPath, int nSilentMode, const wchar_t* pszZNPath,
                                   const wchar_t* pszParam);
