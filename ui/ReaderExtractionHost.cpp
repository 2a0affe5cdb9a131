/*
 * Routes member extraction to a worker pass while one is held, and to the one-by-one reader
 * otherwise. BeginMembers sets m_pPass by takeover or a fresh start, the extract calls test it,
 * and EndMembers ends and clears it.
 */
#include "ui/ReaderExtractionHost.h"

#include "arj/ArjReader.h"

ReaderExtractionHost::~ReaderExtractionHost()
{
    // Covers an unpacking that stopped without EndMembers; calling it twice is harmless because
    // m_pPass is null by then.
    EndMembers();
    if (m_pAhead != nullptr)
        m_pAhead->Finish();
}

int16_t ReaderExtractionHost::CountArchiveMembers(const char* pszArchivePath, bool* pbWalkComplete)
{
    return CountMembersOfArchive(pszArchivePath, pbWalkComplete);
}

int16_t ReaderExtractionHost::ExtractArchiveMember(const char* pszArchivePath, int32_t nMember,
                                                   const char* pszOutputPath, char* pszNameOut)
{
    if (m_pPass != nullptr)
        return TakePassMember(m_pPass, nMember, pszOutputPath, pszNameOut);
    return ::ExtractArchiveMember(pszArchivePath, nMember, pszOutputPath, pszNameOut);
}

int16_t ReaderExtractionHost::ExtractAndPlaceMember(const char* pszArchivePath, int32_t nMember,
                                                    const char* pszOutputPath, char* pszNameOut,
                                                    PassPlacer pfnPlace, void* pContext, bool* pbPlaced)
{
    if (m_pPass != nullptr)
        return TakeAndPlacePassMember(m_pPass, nMember, pszOutputPath, pszNameOut, pfnPlace, pContext, pbPlaced);
    return ArchiveExtractionHost::ExtractAndPlaceMember(pszArchivePath, nMember, pszOutputPath, pszNameOut,
                                                        pfnPlace, pContext, pbPlaced);
}

void ReaderExtractionHost::BeginMembers(const char* pszArchivePath, int16_t nCount, const char* pszPartsFolder)
{
    if (m_pAhead != nullptr)
        m_pPass = m_pAhead->TakeOver(pszArchivePath, nCount, pszPartsFolder);
    // The offer is made once: a second BeginMembers goes straight to a pass of its own, and the
    // destructor no longer touches the pass ahead.
    m_pAhead = nullptr;
    m_bTookOver = m_pPass != nullptr;
    // Also reached when TakeOver refuses, for example a count of 12 against a pass started for 10.
    if (m_pPass == nullptr)
        m_pPass = StartMemberPass(pszArchivePath, nCount, pszPartsFolder, m_nThreads);
}

void ReaderExtractionHost::EndMembers()
{
    EndMemberPass(m_pPass);
    m_pPass = nullptr;
}
