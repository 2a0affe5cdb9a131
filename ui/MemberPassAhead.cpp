/*
 * Starts decoding an archive's members early and holds the pass until an unpacking with the same
 * paths and member count claims it. While m_pPass is non-null, this object still has to end it.
 */
#include "ui/MemberPassAhead.h"

#include "ui/ArchiveExtraction.h"

#include <cstring>

void MemberPassAhead::Start(const char* pszArchiveFolder, const char* pszDestFolder, const char* pszArchiveName,
                            int nThreads)
{
    Finish();
    if (nThreads < 2 || !FormArchivePaths(pszArchiveFolder, pszDestFolder, pszArchiveName, &m_archivePath,
                                          &m_partsFolder))
        return;
    bool bWalkComplete = false;
    m_nCount = CountMembersOfArchive(m_archivePath.Get(), &bWalkComplete);
    if (m_nCount < 2)
        return;
    m_pPass = StartMemberPass(m_archivePath.Get(), m_nCount, m_partsFolder.Get(), nThreads);
}

ArjMemberPass* MemberPassAhead::TakeOver(const char* pszArchivePath, int16_t nCount, const char* pszPartsFolder)
{
    if (m_pPass == nullptr)
        return nullptr;
    if (nCount != m_nCount || strcmp(pszArchivePath, m_archivePath.Get()) != 0 ||
        strcmp(pszPartsFolder, m_partsFolder.Get()) != 0)
    {
        // Ended before null is returned, because the caller then starts its own pass, possibly in
        // the same parts folder.
        Finish();
        return nullptr;
    }
    ArjMemberPass* pPass = m_pPass;
    // Cleared so that a later Finish, the destructor's included, cannot end a pass the caller now
    // owns.
    m_pPass = nullptr;
    return pPass;
}

void MemberPassAhead::Finish()
{
    EndMemberPass(m_pPass);
    m_pPass = nullptr;
}
