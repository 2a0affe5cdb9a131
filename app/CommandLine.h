// The command-line tail: the two hand-off options and the parameter file CMDLN.DAT.
#pragma once

// The tail of a whole command line, as the start-up code hands it to WinMain: the program name (up to the
// first blank, tab or control character outside double quotes) and the blanks after it skipped.
const wchar_t* SkipProgramName(const wchar_t* pszCommandLine);

// Finds the hand-off options in the tail, matched without regard to case, first occurrence counting.
// Each value runs from just after its option to the end of the tail: "/ZNPATH=" keeps the case as typed,
// "/PARAM=" is upper-cased (a to z only). Values of any length are kept whole, in fresh heap strings the
// caller frees with free(); an absent option (or "/PARAM=" at the very end) gives an empty string.
// Returns 1 when the tail was parsed. Returns 0 for a null or empty tail, or when no memory could be had;
// both values are then null. Start-up hands in the wide command line's tail as UTF-8, so text outside the
// ANSI code page reaches the installer whole; every byte of a multi-byte sequence lies outside ASCII, so
// neither an option nor the upper-casing can match inside one.
int ParseCommandLineTail(const char* pszTail, char** ppszZNPath, char** ppszParam);

// Writes the tail, exactly as typed and whatever its length, to pszWorkFolder (ending with a backslash) +
// "CMDLN.DAT"; does nothing for an empty tail. Nothing here can stop the run.
void WriteParameterFile(const char* pszTail, const char* pszWorkFolder);
