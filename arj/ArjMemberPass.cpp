#include "arj/ArjMemberPass.h"

#include "arj/ArjBitInput.h"
#include "arj/ArjProcessor.h"
#include "arj/ArjReader.h"
#include "arj/ArjReaderState.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

constexpr size_t kPartPathSize = 260;
// How far the workers run ahead of the caller, per worker: always this many members; past them, while the
// members decoded and not yet taken hold less than kAheadBytesPerThread, up to kMaxAheadPerThread members.
// Members thus run far enough ahead to keep the workers busy while the caller is held up (a pass started
// before the caller is ready to take anything), and a failure still stops the decoding soon after it. The
// part files are no extra space: each becomes its member's file.
constexpr int kMinAheadPerThread = 2;
constexpr int kMaxAheadPerThread = 16;
constexpr uint64_t kAheadBytesPerThread = uint64_t(64) << 20;

// The platform's threads, lock and conditions, as thin as the pass needs them.
#ifdef _WIN32
using ThreadHandle = HANDLE;
struct PassCondition
{
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
};
struct PassLock
{
    SRWLOCK lock = SRWLOCK_INIT;
    void Enter() { AcquireSRWLockExclusive(&lock); }
    void Leave() { ReleaseSRWLockExclusive(&lock); }
    void Wait(PassCondition& c) { SleepConditionVariableSRW(&c.cv, &lock, INFINITE, 0); }
    static void WakeOne(PassCondition& c) { WakeConditionVariable(&c.cv); }
    static void WakeAll(PassCondition& c) { WakeAllConditionVariable(&c.cv); }
    static void Destroy(PassCondition&) {}
    void Destroy() {}
};
#else
using ThreadHandle = pthread_t;
struct PassCondition
{
    pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
};
struct PassLock
{
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    void Enter() { pthread_mutex_lock(&lock); }
    void Leave() { pthread_mutex_unlock(&lock); }
    void Wait(PassCondition& c) { pthread_cond_wait(&c.cv, &lock); }
    static void WakeOne(PassCondition& c) { pthread_cond_signal(&c.cv); }
    static void WakeAll(PassCondition& c) { pthread_cond_broadcast(&c.cv); }
    static void Destroy(PassCondition& c) { pthread_cond_destroy(&c.cv); }
    void Destroy() { pthread_mutex_destroy(&lock); }
};
#endif

bool MakeFolder(const char* pszPath)
{
#ifdef _WIN32
    return CreateDirectoryA(pszPath, nullptr) != 0;
#else
    return mkdir(pszPath, 0700) == 0;
#endif
}

void RemoveFolder(const char* pszPath)
{
#ifdef _WIN32
    RemoveDirectoryA(pszPath);
#else
    rmdir(pszPath);
#endif
}

// Puts a part file in place of the output, as opening the output anew would replace it. Otherwise 0 when
// there is no part file (the member's extraction never opened its output), -1 when it cannot be moved.
int MovePart(const char* pszPart, const char* pszOutput)
{
#ifdef _WIN32
    if (MoveFileExA(pszPart, pszOutput, MOVEFILE_REPLACE_EXISTING))
        return 1;
    DWORD dwError = GetLastError();
    return dwError == ERROR_FILE_NOT_FOUND ? 0 : -1;
#else
    if (rename(pszPart, pszOutput) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
#endif
}

struct PartResult
{
    bool bDone;
    bool bReached; // the walk reached the member: the name is its name part
    int16_t nResult;
    uint32_t dwSize; // the member's original size, once reached
    char szName[kNamePartSize];
};

} // namespace

struct ArjMemberPass
{
    const char* pszCallerArchivePath; // as given, for the members extracted on the calling thread
    char szArchivePath[kArchivePathSize];
    char szPartsFolder[kPartPathSize];
    int32_t nMembers;
    int nWorkers;   // 0: the members are extracted on the calling thread
    bool bHeldHere; // the calling thread holds the archive open for the pass
    bool bOutputLeft; // a member's file was left at the output path: a member placed later replaces it there
    char szLastName[kNamePartSize];

    // The caller and the workers wait on conditions of their own, so that a member done wakes only the
    // caller, and a member taken only a worker that has room again.
    PassLock lock;
    PassCondition memberDone; // the caller waits for the member it takes next
    PassCondition roomFreed;  // workers wait for the caller to take a member, or for the pass to stop
    int32_t nAwaited = 0; // the member the caller waits for, 0 when it does not wait
    int32_t nNextToDecode = 1;
    int32_t nNextToTake = 1;
    int32_t nFirstFailure = INT32_MAX;
    bool bStopping = false;
    int nMinAhead = 0;
    int nLookAhead = 0;
    uint64_t nAheadBytesLimit = 0;
    uint64_t nWaitingBytes = 0;   // the original sizes of the members decoded and not yet taken
    PartResult* aParts = nullptr; // member n in aParts[n % nLookAhead]
    ThreadHandle aThreads[kMaxMemberThreads];

    // The folder, a separator and the member's number: the folder was taken with room for them.
    bool PartPath(int32_t nMember, char* psz) const
    {
        size_t nFolder = strlen(szPartsFolder);
        char szNumber[16];
        int nDigits = snprintf(szNumber, sizeof szNumber, "%ld", long(nMember));
        if (nDigits <= 0 || nFolder + 1 + size_t(nDigits) >= kPartPathSize)
            return false;
        memcpy(psz, szPartsFolder, nFolder);
        psz[nFolder] = kPartSeparator;
        memcpy(psz + nFolder + 1, szNumber, size_t(nDigits) + 1);
        return true;
    }

#ifdef _WIN32
    static constexpr char kPartSeparator = '\\';
#else
    static constexpr char kPartSeparator = '/';
#endif

    // Whether the next member may be decoded now: it is not too far ahead of the caller (with the lock held).
    bool HasRoomAhead() const
    {
        const int32_t nAhead = nNextToDecode - nNextToTake;
        return nAhead < nMinAhead || (nAhead < nLookAhead && nWaitingBytes < nAheadBytesLimit);
    }

    // A worker: takes the next member while it is not too far ahead and not past a failure.
    void Work()
    {
        HoldArchiveOpen();
        lock.Enter();
        for (;;)
        {
            while (!bStopping && nNextToDecode <= nMembers && nNextToDecode <= nFirstFailure && !HasRoomAhead())
                lock.Wait(roomFreed);
            if (bStopping || nNextToDecode > nMembers || nNextToDecode > nFirstFailure)
                break;
            const int32_t nMember = nNextToDecode++;
            // A member taken may have made room for several: the next worker is woken by the one before it.
            if (HasRoomAhead())
                PassLock::WakeOne(roomFreed);
            lock.Leave();

            PartResult part = {};
            char szPart[kPartPathSize];
            // A part path always fits (the folder's did, with room for the number); were it cut, it would
            // name no file of the pass.
            part.nResult = PartPath(nMember, szPart)
                               ? ExtractArchiveMember(szArchivePath, nMember, szPart, part.szName)
                               : int16_t(kArjCannotOpen);
            part.bReached = g_arj.nMemberCounter == nMember;
            part.dwSize = part.bReached ? g_arj.dwOriginalSize : 0;
            part.bDone = true;

            lock.Enter();
            aParts[nMember % nLookAhead] = part;
            nWaitingBytes += part.dwSize;
            if (nMember == nAwaited)
                PassLock::WakeOne(memberDone);
            if (part.nResult != 0 && nMember < nFirstFailure)
            {
                // The workers waiting for room take nothing after the failed member: they end.
                nFirstFailure = nMember;
                PassLock::WakeAll(roomFreed);
            }
        }
        lock.Leave();
        ReleaseHeldArchive();
    }
};

namespace
{

#ifdef _WIN32
DWORD WINAPI WorkerEntry(void* pContext)
{
    static_cast<ArjMemberPass*>(pContext)->Work();
    return 0;
}

bool StartWorker(ArjMemberPass* pPass, ThreadHandle* phThread)
{
    *phThread = CreateThread(nullptr, 0, WorkerEntry, pPass, 0, nullptr);
    return *phThread != nullptr;
}

void JoinWorker(ThreadHandle hThread)
{
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}
#else
void* WorkerEntry(void* pContext)
{
    static_cast<ArjMemberPass*>(pContext)->Work();
    return nullptr;
}

bool StartWorker(ArjMemberPass* pPass, ThreadHandle* phThread)
{
    return pthread_create(phThread, nullptr, WorkerEntry, pPass) == 0;
}

void JoinWorker(ThreadHandle hThread)
{
    pthread_join(hThread, nullptr);
}
#endif

// Copies a string that must fit; false when it does not.
bool CopyWhole(char* pszTarget, size_t nCapacity, const char* pszSource)
{
    size_t nLength = strlen(pszSource);
    if (nLength >= nCapacity)
        return false;
    memcpy(pszTarget, pszSource, nLength + 1);
    return true;
}

} // namespace

int DefaultMemberThreads()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    long nProcessors = long(info.dwNumberOfProcessors);
#else
    long nProcessors = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    if (nProcessors < 1)
        return 1;
    return nProcessors > kMaxMemberThreads ? kMaxMemberThreads : int(nProcessors);
}

ArjMemberPass* StartMemberPass(const char* pszArchivePath, int32_t nMembers, const char* pszPartsFolder,
                               int nThreads)
{
    ArjMemberPass* pPass = new (std::nothrow) ArjMemberPass;
    if (pPass == nullptr)
        return nullptr;
    pPass->pszCallerArchivePath = pszArchivePath;
    pPass->nMembers = nMembers;
    pPass->nWorkers = 0;
    pPass->bOutputLeft = false;
    // Later calls on this thread hand back the last name part this thread's reader took, as they would
    // without the pass.
    memcpy(pPass->szLastName, g_arj.szNamePart, sizeof pPass->szLastName);
    bool bPaths = CopyWhole(pPass->szArchivePath, sizeof pPass->szArchivePath, pszArchivePath) &&
                  pszPartsFolder != nullptr &&
                  CopyWhole(pPass->szPartsFolder, sizeof pPass->szPartsFolder - 12, pszPartsFolder);
    if (nThreads > kMaxMemberThreads)
        nThreads = kMaxMemberThreads;
    if (nThreads > 1 && nMembers > 1 && bPaths)
    {
        pPass->nMinAhead = kMinAheadPerThread * nThreads;
        pPass->nLookAhead = kMaxAheadPerThread * nThreads;
        pPass->nAheadBytesLimit = kAheadBytesPerThread * uint64_t(nThreads);
        pPass->aParts = new (std::nothrow) PartResult[size_t(pPass->nLookAhead)]();
    }
    if (pPass->aParts != nullptr && MakeFolder(pPass->szPartsFolder))
    {
        // What the workers share is settled before they start: the CRC tables, the processor's features.
        BuildCrcTable();
        ProcessorHasBitManipulation();
        while (pPass->nWorkers < nThreads && StartWorker(pPass, &pPass->aThreads[pPass->nWorkers]))
            pPass->nWorkers++;
        if (pPass->nWorkers == 0)
            RemoveFolder(pPass->szPartsFolder);
    }
    if (pPass->nWorkers == 0)
    {
        pPass->bHeldHere = !g_arj.bHoldArchive;
        HoldArchiveOpen();
    }
    return pPass;
}

int16_t TakePassMember(ArjMemberPass* pPass, int32_t nMember, const char* pszOutputPath, char* pszNameOut)
{
    return TakeAndPlacePassMember(pPass, nMember, pszOutputPath, pszNameOut, nullptr, nullptr, nullptr);
}

int16_t TakeAndPlacePassMember(ArjMemberPass* pPass, int32_t nMember, const char* pszOutputPath,
                               char* pszNameOut, PassPlacer pfnPlace, void* pContext, bool* pbPlaced)
{
    if (pbPlaced != nullptr)
        *pbPlaced = false;
    // Only what the workers decoded ahead is taken from them; anything else is extracted here, as it would be
    // without the pass. (An output path the reader would refuse is left to the reader's own refusal.)
    if (pPass == nullptr)
        return kArjOutOfMemory;
    if (pPass->nWorkers == 0 || nMember != pPass->nNextToTake || nMember > pPass->nMembers ||
        pszOutputPath == nullptr || pszOutputPath[0] == '\0' || strlen(pszOutputPath) >= kRequestedOutputSize)
    {
        int16_t nResult =
            ExtractArchiveMember(pPass->pszCallerArchivePath, nMember, pszOutputPath, pszNameOut);
        memcpy(pPass->szLastName, g_arj.szNamePart, sizeof pPass->szLastName);
        bool bPlaced =
            nResult == 0 && pfnPlace != nullptr && pfnPlace(pContext, pszOutputPath, pPass->szLastName);
        pPass->bOutputLeft = !bPlaced;
        if (pbPlaced != nullptr)
            *pbPlaced = bPlaced;
        return nResult;
    }

    pPass->lock.Enter();
    PartResult& slot = pPass->aParts[nMember % pPass->nLookAhead];
    while (!slot.bDone)
    {
        pPass->nAwaited = nMember;
        pPass->lock.Wait(pPass->memberDone);
    }
    pPass->nAwaited = 0;
    PartResult part = slot;
    slot.bDone = false;
    pPass->nWaitingBytes -= part.dwSize;
    // One member more may be decoded ahead now: one waiting worker is enough to decode it.
    pPass->nNextToTake = nMember + 1;
    PassLock::WakeOne(pPass->roomFreed);
    pPass->lock.Leave();

    if (part.bReached)
        memcpy(pPass->szLastName, part.szName, sizeof pPass->szLastName);
    if (pszNameOut != nullptr)
        memcpy(pszNameOut, pPass->szLastName, strlen(pPass->szLastName) + 1);
    char szPart[kPartPathSize];
    pPass->PartPath(nMember, szPart);
    if (part.nResult == 0 && pfnPlace != nullptr && pfnPlace(pContext, szPart, pPass->szLastName))
    {
        // Through the output path this member would have replaced a file left there and then moved on.
        if (pPass->bOutputLeft)
            remove(pszOutputPath);
        pPass->bOutputLeft = false;
        if (pbPlaced != nullptr)
            *pbPlaced = true;
        return 0;
    }
    pPass->bOutputLeft = true;
    if (MovePart(szPart, pszOutputPath) < 0)
    {
        // The output cannot take the member's file, as opening it would have failed; the part is this call's
        // to remove, since the pass has moved on past it.
        remove(szPart);
        return kArjCannotOpen;
    }
    return part.nResult;
}

void EndMemberPass(ArjMemberPass* pPass)
{
    if (pPass == nullptr)
        return;
    if (pPass->nWorkers > 0)
    {
        pPass->lock.Enter();
        pPass->bStopping = true;
        PassLock::WakeAll(pPass->roomFreed);
        pPass->lock.Leave();
        for (int i = 0; i < pPass->nWorkers; i++)
            JoinWorker(pPass->aThreads[i]);
        // The members decoded ahead and never taken.
        char szPart[kPartPathSize];
        for (int32_t n = pPass->nNextToTake; n < pPass->nNextToDecode; n++)
        {
            if (pPass->PartPath(n, szPart))
                remove(szPart);
        }
        RemoveFolder(pPass->szPartsFolder);
    }
    else if (pPass->bHeldHere)
    {
        ReleaseHeldArchive();
    }
    memcpy(g_arj.szNamePart, pPass->szLastName, sizeof g_arj.szNamePart);
    PassLock::Destroy(pPass->memberDone);
    PassLock::Destroy(pPass->roomFreed);
    pPass->lock.Destroy();
    delete[] pPass->aParts;
    delete pPass;
}
