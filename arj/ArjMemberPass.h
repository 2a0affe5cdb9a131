// Unpacking the members of one archive one after another, with the members decoded ahead on worker threads.
//
// The caller takes members 1, 2, ... in order, as it would call ExtractArchiveMember for each, and gets
// exactly what those calls give: each member's result, the name handed back and the output file. A worker
// decodes a member into a part file of its own in the pass's parts folder (its own reader, its own open
// archive); taking the member renames that part file onto the caller's output path. Workers stay a few
// members ahead of the caller (more of them while they are small: up to 64 MB of waiting part files per
// worker) and take no member after one that failed, so a failure costs little decoding. A large single member
// is decoded by one worker while the others go on with the members after it.
#pragma once

#include <cstdint>

struct ArjMemberPass;

// Worker threads for this machine: one per processor, at most kMaxMemberThreads.
constexpr int kMaxMemberThreads = 8;
int DefaultMemberThreads();

// Starts a pass over members 1 to nMembers of the archive. With nThreads above 1, pszPartsFolder names a
// folder that does not exist yet: the pass makes it (so that nothing but its own part files lies there) and
// removes it at the end. With 1 thread, or when the folder or the threads cannot be had, the members are
// extracted on the calling thread, the archive opened once for the whole pass. Null only when no memory is
// left; TakePassMember then gives kArjOutOfMemory. pszArchivePath must stay valid until the pass ends.
ArjMemberPass* StartMemberPass(const char* pszArchivePath, int32_t nMembers, const char* pszPartsFolder,
                               int nThreads);

// What ExtractArchiveMember(archive, nMember, pszOutputPath, pszNameOut) gives, with the same output file.
int16_t TakePassMember(ArjMemberPass* pPass, int32_t nMember, const char* pszOutputPath, char* pszNameOut);

// Moves a member's file under its name: pszFile is where the file lies (a part file or the output path),
// pszName the name part handed back. True when the file was moved; otherwise it must still lie at pszFile.
using PassPlacer = bool (*)(void* pContext, const char* pszFile, const char* pszName);

// TakePassMember, with a member that unpacked whole offered to pfnPlace first: one that a worker decoded
// ahead goes from its part file straight to its name, one rename where taking it and then renaming the output
// takes two. A member that failed, or that pfnPlace did not move, lies at pszOutputPath as TakePassMember
// leaves it. *pbPlaced (if given) tells whether pfnPlace moved it.
int16_t TakeAndPlacePassMember(ArjMemberPass* pPass, int32_t nMember, const char* pszOutputPath,
                               char* pszNameOut, PassPlacer pfnPlace, void* pContext, bool* pbPlaced);

// Ends the pass: stops the workers (a member being decoded is finished first), removes the part files that
// were not taken and the parts folder. Accepts null.
void EndMemberPass(ArjMemberPass* pPass);
