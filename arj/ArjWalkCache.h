// Remembers, between extraction calls, where the next member header of an archive lies, so that extracting
// the members one after another does not walk the earlier headers again. The remembered position is used
// only for the same path with the same size, last-write time and file identity, and only for a member after
// the last one reached; a walk that resumes there gives exactly the results of a walk from the start.
#pragma once

#include <cstdint>

// Notes the identity of the archive just opened (g_arj.archiveStamp).
void StampOpenArchive();

// With the archive open and a cached walk for it: leaves the archive at the header of the first member not
// yet reached, with nMemberCounter set as a walk from the start would have it. False when there is nothing to
// resume from; the archive is then still at offset 0.
bool ResumeCachedWalk(int32_t nMemberNumber);

// The extraction walk accepted member header nMember; the next header begins at nNextHeader.
void NoteMemberReached(int32_t nMember, int64_t nNextHeader);

void ForgetCachedWalk();
