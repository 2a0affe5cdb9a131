// The command-line tail: the two hand-off options and the parameter file CMDLN.DAT.
#pragma once

// Writes the tail, exactly as typed, to pszWorkFolder (ending with a backslash) + "CMDLN.DAT"; does nothing
// for an empty tail. Nothing here can stop the run.
void WriteParameterFile(const char* pszTail, const char* pszWorkFolder);
