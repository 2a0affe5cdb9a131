// What the bootstrapper will make of a payload, checked before it ships: faults make the run end without the
// installer (or start the wrong one); warnings are surprises that depend on the machine.
#pragma once

#include <string>
#include <vector>

struct PayloadFinding
{
    bool bFault; // false: a warning
    std::string text;
};

// The working folder a typical machine gives the bootstrapper ("C:\Users\", a user name of 16 characters,
// "\AppData\Local\Temp\ZN1234.ins\"), against which member paths are measured.
constexpr size_t kTypicalWorkingFolderLength = 59;

// Checks the archive as the bootstrapper's payload: setp.exe present, every member's name part unique
// (folders are flattened; Windows names ignore case), usable and short enough for a path, the nested archives
// it unpacks (KM.ARJ with TorvDat.ARJ and SETP.ARJ, BASE.ARJ) whole and under the same rules, and every
// rename of mvlist.ini naming a file the payload has. *pNames (if given) receives what the installer's folder
// will hold.
std::vector<PayloadFinding> CheckPayloadRules(const char* pszArchive,
                                              std::vector<std::string>* pNames = nullptr);

// Prints the findings to stderr under the tool's name; returns the number of faults.
int ReportPayloadFindings(const char* pszTool, const std::vector<PayloadFinding>& findings);
