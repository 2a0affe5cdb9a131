// The reader's side of an extraction host: members counted and extracted by the ARJ reader, decoded ahead by
// a pass of worker threads between BeginMembers and EndMembers (the pass start-up began for the archive, when
// there is one, or a pass of its own). What is left to a host is the window and the file system: progress,
// the message queue, the cancel flag, moving member files, debug texts.
#pragma once

#include "ui/ArchiveExtraction.h"
#include "ui/MemberPassAhead.h"

class ReaderExtractionHost : public ArchiveExtractionHost
{
public:
    // pAhead (may be null) is offered the archive's members; nThreads is the size of a pass of its own. A
    // pass ahead this host was offered and never reached its members with (an unpacking that stopped before
    // them) is ended with the host, before anything may empty the folder its parts lie in.
    ReaderExtractionHost(MemberPassAhead* pAhead, int nThreads) : m_pAhead(pAhead), m_nThreads(nThreads) {}
    ~ReaderExtractionHost() override;

    int16_t CountArchiveMembers(const char* pszArchivePath, bool* pbWalkComplete) override;
    int16_t ExtractArchiveMember(const char* pszArchivePath, int32_t nMember, const char* pszOutputPath,
                                 char* pszNameOut) override;
    int16_t ExtractAndPlaceMember(const char* pszArchivePath, int32_t nMember, const char* pszOutputPath,
                                  char* pszNameOut, PassPlacer pfnPlace, void* pContext, bool* pbPlaced) override;
    void BeginMembers(const char* pszArchivePath, int16_t nCount, const char* pszPartsFolder) override;
    void EndMembers() override;

    // Whether the members were taken from the pass start-up began.
    bool TookOverPassAhead() const { return m_bTookOver; }

private:
    MemberPassAhead* m_pAhead;
    int m_nThreads;
    ArjMemberPass* m_pPass = nullptr;
    bool m_bTookOver = false;
};
