// The payload's members decoded before its unpacking begins. The dialog's timer starts the unpacking 100 ms
// after the dialog is initialised, and the window system takes about as long again to bring the dialog up:
// the processors would idle meanwhile. A pass started at the end of start-up decodes the first members into
// the parts folder then, and the unpacking of the same archive takes it over as the pass of its members
// (ArchiveExtractionHost::BeginMembers). Nothing else of it shows: every member is still taken, placed,
// counted and reported in its turn. A pass that is never taken over (a cancel before the timer, an unpacking
// that stops before its members) is ended by Finish, which removes its part files and folder; it must be
// called before anything empties the folder the parts lie in.
#pragma once

#include "arj/ArjMemberPass.h"
#include "env/BoundedPath.h"

#include <cstdint>

class MemberPassAhead
{
public:
    MemberPassAhead() = default;
    ~MemberPassAhead() { Finish(); }
    MemberPassAhead(const MemberPassAhead&) = delete;
    MemberPassAhead& operator=(const MemberPassAhead&) = delete;

    // Starts decoding the members of pszArchiveFolder + pszArchiveName on nThreads threads into the parts
    // folder ExtractFilesToFolder uses for pszDestFolder. Starts nothing on one thread, for an archive of
    // fewer than two members, or where the paths do not fit.
    void Start(const char* pszArchiveFolder, const char* pszDestFolder, const char* pszArchiveName, int nThreads);

    // The pass, handed over to the unpacking of this very archive into this very parts folder with this
    // member count; the caller ends it. Any other unpacking gets null and ends the pass here: the first
    // archive unpacked is the one the pass was started for, or the pass is of no use.
    ArjMemberPass* TakeOver(const char* pszArchivePath, int16_t nCount, const char* pszPartsFolder);

    // Ends a pass not taken over; does nothing otherwise.
    void Finish();

private:
    ArjMemberPass* m_pPass = nullptr;
    int16_t m_nCount = 0;
    BoundedPath m_archivePath;
    BoundedPath m_partsFolder;
};
