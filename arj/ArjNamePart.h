// The member's name part: the stored name from its entry position on, the name the member is written under.
#pragma once

// Copies the name part of szMemberName into szNamePart. False when the entry position lies outside the name
// or the name part does not fit (szNamePart then holds what fits, or nothing).
bool TakeNamePart();

// False for a name part that would leave the destination folder or reach a device: empty, "." or "..",
// only dots and spaces, holding "/", "\" or ":" or a control character, or a reserved device name (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT with a superscript 1, 2 or 3, CONIN$, CONOUT$), with or
// without an extension.
bool IsSafeNamePart(const char* pszName);
