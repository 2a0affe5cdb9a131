// The extraction of one archive and the extraction sequence, over recording hosts.
#include "ArjTestFolder.h"
#include "ui/ArchiveExtraction.h"
#include "ui/ExtractionSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// ---- one archive ---------------------------------------------------------------------------------------

// An archive of named members; records every call in order as one line each.
class FakeArchiveHost : public ArchiveExtractionHost
{
public:
    std::vector<std::string> members;
    int16_t nCountResult = -1;       // -1: the number of members
    std::map<int, int16_t> failures; // member number -> reader result
    int nCancel = 0;
    std::function<void()> onDrain;
    std::vector<std::string> calls;

    bool IsCancelRequested() override { return nCancel == 1; }
    bool bWalkComplete = true;
    int16_t CountArchiveMembers(const char* pszArchivePath, bool* pbWalkComplete) override
    {
        calls.push_back(std::string("count ") + pszArchivePath);
        *pbWalkComplete = bWalkComplete;
        return nCountResult >= 0 || nCountResult < -1 ? nCountResult : int16_t(members.size());
    }
    int16_t ExtractArchiveMember(const char* pszArchivePath, int32_t nMember, const char* pszOutputPath,
                                 char* pszNameOut) override
    {
        calls.push_back("extract " + std::to_string(nMember) + " " + pszArchivePath + " -> " + pszOutputPath);
        auto failure = failures.find(nMember);
        if (failure != failures.end())
            return failure->second;
        strcpy(pszNameOut, members.at(size_t(nMember - 1)).c_str());
        return 0;
    }
    void SetProgressRange(int16_t nCount) override { calls.push_back("range " + std::to_string(nCount)); }
    void StepProgress() override { calls.push_back("step"); }
    void DrainMessageQueue() override
    {
        calls.push_back("drain");
        if (onDrain)
            onDrain();
    }
    std::set<std::string> refusedNames; // final paths the move cannot put a member at
    // While members are decoded ahead, their folder takes the name NEWFILE.PARTS (any case).
    bool bPartsFolder = false;
    int nPasses = 0, nPassEnds = 0;
    void BeginMembers(const char*, int16_t, const char*) override
    {
        bPartsFolder = true;
        ++nPasses;
    }
    void EndMembers() override
    {
        nPassEnds += bPartsFolder ? 1 : 0;
        bPartsFolder = false;
    }
    bool MoveMemberFile(const char* pszFrom, const char* pszTo) override
    {
        calls.push_back(std::string("move ") + pszFrom + " -> " + pszTo);
        std::string to = pszTo;
        std::transform(to.begin(), to.end(), to.begin(), ::toupper);
        if (bPartsFolder && to.size() >= 13 && to.compare(to.size() - 13, 13, "NEWFILE.PARTS") == 0)
            return false;
        if (refusedNames.count(pszTo) != 0)
            return false;
        landed.push_back(pszTo);
        return true;
    }
    std::vector<std::string> landed; // the paths members were moved to, in order

    // As a host whose members are decoded ahead while the pass runs: each is offered to the placer from a part
    // file of its own; one the placer does not take lies in the scratch file afterwards.
    bool bDecodesAhead = false;
    int16_t ExtractAndPlaceMember(const char* pszArchivePath, int32_t nMember, const char* pszOutputPath,
                                  char* pszNameOut, PassPlacer pfnPlace, void* pContext, bool* pbPlaced) override
    {
        if (!bDecodesAhead || !bPartsFolder)
            return ArchiveExtractionHost::ExtractAndPlaceMember(pszArchivePath, nMember, pszOutputPath, pszNameOut,
                                                                pfnPlace, pContext, pbPlaced);
        const std::string part = "PART" + std::to_string(nMember);
        int16_t nResult = ExtractArchiveMember(pszArchivePath, nMember, part.c_str(), pszNameOut);
        *pbPlaced = nResult == 0 && pfnPlace(pContext, part.c_str(), pszNameOut);
        return nResult;
    }
    void DebugText(const char* pszText) override { calls.push_back(std::string("ods ") + pszText); }
};

using Calls = std::vector<std::string>;

// The payload's rule: every member must land under its name.
constexpr UnmovedMember kPayloadRule = UnmovedMember::FailsArchive;

TEST(ExtractFilesToFolder, EveryMemberThroughTheScratchFileWithOneStepEach)
{
    FakeArchiveHost host;
    host.members = {"setp.exe", "KM.ARJ"};
    EXPECT_EQ(ExtractFilesToFolder(host, "C:\\W", "C:\\W\\", "zndata.arj", kPayloadRule), kExtractDone);
    EXPECT_EQ(host.calls, (Calls{
                              "count C:\\W\\zndata.arj",
                              "range 2",
                              "drain",
                              "extract 1 C:\\W\\zndata.arj -> C:\\W\\NEWFILE.TMP",
                              "move C:\\W\\NEWFILE.TMP -> C:\\W\\setp.exe",
                              "step",
                              "drain",
                              "extract 2 C:\\W\\zndata.arj -> C:\\W\\NEWFILE.TMP",
                              "move C:\\W\\NEWFILE.TMP -> C:\\W\\KM.ARJ",
                              "step",
                          }));
}

TEST(ExtractFilesToFolder, CountsAndFailures)
{
    struct Case
    {
        const char* pszWhat;
        int16_t nCount;
        std::map<int, int16_t> failures;
        int nExpected;
        size_t nMoves;
        bool bWalkComplete = true;
        const char* pszRefusedName = nullptr;
    } cases[] = {
        {"no members", 0, {}, kExtractDone, 0},
        // A damaged third header hides the members after it: the first two are unpacked, but not all of them.
        {"walk ended on a damaged header", 2, {}, kExtractFailed, 2, false},
        {"count with bit 15 set (no archive)", -111, {}, kExtractFailed, 0},
        {"count wrapped past 32767", int16_t(-32768), {}, kExtractFailed, 0},
        // A missing archive: the open failure reads as a count, and the first member then fails.
        {"missing archive", 103, {{1, 103}}, kExtractFailed, 0},
        {"CRC error in the third member", 4, {{3, 106}}, kExtractFailed, 2},
        {"name refused by the reader", 2, {{2, 101}}, kExtractFailed, 1},
        // The member is decoded but cannot be put under its name: it is not written, so the payload is not
        // whole.
        {"member that cannot be moved to its name", 4, {}, kExtractFailed, 2, true, "C:\\W\\b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        FakeArchiveHost host;
        host.members = {"a", "b", "c", "d"};
        host.nCountResult = c.nCount;
        host.failures = c.failures;
        host.bWalkComplete = c.bWalkComplete;
        if (c.pszRefusedName != nullptr)
            host.refusedNames.insert(c.pszRefusedName);
        EXPECT_EQ(ExtractFilesToFolder(host, "C:\\W\\", "C:\\W\\", "x.arj", kPayloadRule), c.nExpected);
        size_t nMoves = 0;
        for (const std::string& call : host.calls)
            nMoves += call.rfind("move", 0) == 0;
        EXPECT_EQ(nMoves, c.nMoves);
    }
}

TEST(ExtractFilesToFolder, ANestedArchiveSkipsAMemberWhoseNameIsTaken)
{
    // The payload stops at once; a nested archive keeps the file already there and goes on with the rest.
    for (UnmovedMember eRule : {UnmovedMember::FailsArchive, UnmovedMember::IsSkipped})
    {
        FakeArchiveHost host;
        host.members = {"a", "b", "c"};
        host.refusedNames.insert("C:\\W\\b");
        bool bPayload = eRule == UnmovedMember::FailsArchive;
        EXPECT_EQ(ExtractFilesToFolder(host, "C:\\W\\", "C:\\W\\", "BASE.ARJ", eRule),
                  bPayload ? kExtractFailed : kExtractDone);
        EXPECT_EQ(host.calls.back(), bPayload ? "move C:\\W\\NEWFILE.TMP -> C:\\W\\b" : "step");
        size_t nExtracted = 0;
        for (const std::string& call : host.calls)
            nExtracted += call.rfind("extract", 0) == 0;
        EXPECT_EQ(nExtracted, bPayload ? 2u : 3u);
    }
}

// Members decoded ahead go from their own files straight to their names; what lands where, and the result, are
// those of the scratch file's way, for each way a member can fail to take its name.
TEST(ExtractFilesToFolder, MembersDecodedAheadLandAsThroughTheScratchFile)
{
    const std::string longName(255, 'n'); // the longest name part the reader hands back
    struct Case
    {
        const char* pszWhat;
        std::vector<std::string> members;
        const char* pszRefused;
        UnmovedMember eRule;
    } cases[] = {
        {"every member lands", {"setp.exe", "a", "b"}, nullptr, kPayloadRule},
        {"a name taken in the payload", {"a", "b", "c"}, "C:\\W\\b", kPayloadRule},
        {"a name taken in a nested archive", {"a", "b", "c"}, "C:\\W\\b", UnmovedMember::IsSkipped},
        {"the staged payload's name", {"a", "zndata.arj", "c"}, "C:\\W\\zndata.arj", kPayloadRule},
        {"the parts folder's name", {"a", "NEWFILE.PARTS", "c"}, nullptr, kPayloadRule},
        {"a name too long for a path", {"a", longName, "c"}, nullptr, kPayloadRule},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        FakeArchiveHost scratch, ahead;
        ahead.bDecodesAhead = true;
        for (FakeArchiveHost* pHost : {&scratch, &ahead})
        {
            pHost->members = c.members;
            if (c.pszRefused != nullptr)
                pHost->refusedNames.insert(c.pszRefused);
        }
        const int nResult = ExtractFilesToFolder(scratch, "C:\\W\\", "C:\\W\\", "zndata.arj", c.eRule);
        EXPECT_EQ(ExtractFilesToFolder(ahead, "C:\\W\\", "C:\\W\\", "zndata.arj", c.eRule), nResult);
        EXPECT_EQ(ahead.landed, scratch.landed);
        EXPECT_EQ(std::count(ahead.calls.begin(), ahead.calls.end(), "step"),
                  std::count(scratch.calls.begin(), scratch.calls.end(), "step"));
        EXPECT_EQ(ahead.nPassEnds, scratch.nPassEnds);
    }
    // Where every member takes its name at once, none goes through the scratch file.
    FakeArchiveHost ahead;
    ahead.bDecodesAhead = true;
    ahead.members = {"a", "b"};
    EXPECT_EQ(ExtractFilesToFolder(ahead, "C:\\W\\", "C:\\W\\", "zndata.arj", kPayloadRule), kExtractDone);
    EXPECT_EQ(std::count_if(ahead.calls.begin(), ahead.calls.end(),
                            [](const std::string& call) { return call.find("NEWFILE.TMP") != std::string::npos; }),
              0);
    EXPECT_EQ(ahead.landed, (std::vector<std::string>{"C:\\W\\a", "C:\\W\\b"}));
}

// The bootstrapper's own files (the staged payload, the parameter file) keep their place: a payload member of
// the same name is skipped with a debug text, where any other member that cannot take its name fails it.
// A member named like the folder of the members decoded ahead: the pass ends there and the member lands, as
// it does where members are unpacked one after another.
TEST(ExtractFilesToFolder, AMemberNamedLikeThePartsFolderEndsThePassAndLands)
{
    FakeArchiveHost host;
    host.members = {"a", "newfile.parts", "c"};
    EXPECT_EQ(ExtractFilesToFolder(host, "C:\\W\\", "C:\\W\\", "zndata.arj", kPayloadRule), kExtractDone);
    EXPECT_EQ(host.nPasses, 1);
    EXPECT_EQ(host.nPassEnds, 1);
    EXPECT_EQ(
        std::count(host.calls.begin(), host.calls.end(), "move C:\\W\\NEWFILE.TMP -> C:\\W\\newfile.parts"),
        2);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "move C:\\W\\NEWFILE.TMP -> C:\\W\\c"), 1);
}

TEST(ExtractFilesToFolder, AMemberNamedLikeABootstrapperFileIsSkipped)
{
    struct Case
    {
        const char* pszName;
        bool bSkipped;
    } cases[] = {{"CMDLN.DAT", true},
                 {"cmdln.dat", true},
                 {"ZNDATA.ARJ", true},
                 {"zndata.arj", true},
                 {"CMDLN.DA", false},
                 {"zndata.arjx", false},
                 {"setp.exe", false},
                 {"CMDLN\x0e"
                  "DAT",
                  false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        FakeArchiveHost host;
        host.members = {"a", c.pszName, "c"};
        host.refusedNames.insert(std::string("C:\\W\\") + c.pszName);
        EXPECT_EQ(ExtractFilesToFolder(host, "C:\\W\\", "C:\\W\\", "zndata.arj", kPayloadRule),
                  c.bSkipped ? kExtractDone : kExtractFailed);
        size_t nExtracted = 0;
        for (const std::string& call : host.calls)
            nExtracted += call.rfind("extract", 0) == 0;
        EXPECT_EQ(nExtracted, c.bSkipped ? 3u : 2u);
        auto said =
            std::find(host.calls.begin(), host.calls.end(),
                      "ods Setup Downloader: Member named like a file of the bootstrapper, skipped :");
        ASSERT_EQ(said != host.calls.end(), c.bSkipped);
        if (c.bSkipped)
        {
            EXPECT_EQ(*(said + 1), std::string("ods ") + c.pszName);
        }
    }
}

// The count as the dialog takes it from the reader, over real archives of empty stored members.
class CountMembersOfArchiveTest : public ArjFolderTest
{
};

TEST_F(CountMembersOfArchiveTest, ACountTooLargeForSixteenBitsIsNeverASmallerArchive)
{
    struct
    {
        int nMembers;
        int16_t nExpected;
    } cases[] = {{3, 3}, {32767, 32767}, {32768, -1}, {65537, -1}}; // 65537 would wrap to 1
    for (auto c : cases)
    {
        SCOPED_TRACE(c.nMembers);
        std::vector<TestMember> members;
        for (int i = 0; i < c.nMembers; ++i)
            members.push_back(StoredMember("m" + std::to_string(i), {}));
        std::string path = Archive(BuildArchive(members));
        bool bWalkComplete = false;
        EXPECT_EQ(CountMembersOfArchive(path.c_str(), &bWalkComplete), c.nExpected);
        EXPECT_TRUE(bWalkComplete);
    }
    // A missing archive keeps the reader's open failure as its count (the first member then fails).
    bool bWalkComplete = true;
    EXPECT_EQ(CountMembersOfArchive("missing.arj", &bWalkComplete), 103);
    EXPECT_FALSE(bWalkComplete);
}

TEST(ExtractFilesToFolder, CancelIsSeenBeforeWorkAndAfterTheMemberThatFollowsTheClick)
{
    FakeArchiveHost before;
    before.nCancel = 1;
    before.members = {"a"};
    EXPECT_EQ(ExtractFilesToFolder(before, "C:\\W\\", "C:\\W\\", "x.arj", kPayloadRule), kExtractCancelled);
    EXPECT_TRUE(before.calls.empty());

    // The click is handled in the drain before member 2: member 2 is still extracted, moved and stepped.
    FakeArchiveHost during;
    during.members = {"a", "b", "c"};
    int nDrains = 0;
    during.onDrain = [&]
    {
        if (++nDrains == 2)
            during.nCancel = 1;
    };
    EXPECT_EQ(ExtractFilesToFolder(during, "C:\\W\\", "C:\\W\\", "x.arj", kPayloadRule), kExtractCancelled);
    EXPECT_EQ(during.calls.back(), "step");
    EXPECT_EQ(during.calls[during.calls.size() - 2], "move C:\\W\\NEWFILE.TMP -> C:\\W\\b");

    // Only exactly 1 is a cancel request.
    FakeArchiveHost other;
    other.nCancel = 2;
    other.members = {"a"};
    EXPECT_EQ(ExtractFilesToFolder(other, "C:\\W\\", "C:\\W\\", "x.arj", kPayloadRule), kExtractDone);
}

TEST(ExtractFilesToFolder, PathsThatDoNotFitAreFailuresNeverCut)
{
    FakeArchiveHost missing;
    EXPECT_EQ(ExtractFilesToFolder(missing, nullptr, "C:\\W\\", "x.arj", kPayloadRule), kExtractFailed);
    EXPECT_EQ(ExtractFilesToFolder(missing, "C:\\W\\", "C:\\W\\", nullptr, kPayloadRule), kExtractFailed);
    EXPECT_TRUE(missing.calls.empty());

    // A destination of 230 characters: the scratch path fits the reader's 255, but a member name of 40
    // characters would make a final path of 270.
    const std::string dest = "C:\\" + std::string(226, 'd') + "\\";
    ASSERT_EQ(dest.size(), 230u);
    FakeArchiveHost longName;
    longName.members = {"short.txt", std::string(40, 'n')};
    EXPECT_EQ(ExtractFilesToFolder(longName, "C:\\W\\", dest.c_str(), "x.arj", kPayloadRule), kExtractFailed);
    EXPECT_EQ(longName.calls.back().rfind("extract 2", 0), 0u) << "the member is refused, not moved";
    EXPECT_EQ(longName.calls[longName.calls.size() - 4].rfind("move", 0), 0u) << "the member before it fits";

    // A name that fills the path to 259 characters exactly still fits.
    FakeArchiveHost exact;
    exact.members = {std::string(259 - dest.size(), 'n')};
    EXPECT_EQ(ExtractFilesToFolder(exact, "C:\\W\\", dest.c_str(), "x.arj", kPayloadRule), kExtractDone);

    // A destination too long for the reader's output path: nothing is read at all.
    const std::string tooLong = "C:\\" + std::string(250, 'd') + "\\";
    FakeArchiveHost scratch;
    scratch.members = {"a"};
    EXPECT_EQ(ExtractFilesToFolder(scratch, "C:\\W\\", tooLong.c_str(), "x.arj", kPayloadRule),
              kExtractFailed);
    EXPECT_TRUE(scratch.calls.empty());
}

// ---- the sequence --------------------------------------------------------------------------------------

class FakeSequenceHost : public ExtractionSequenceHost
{
public:
    std::map<std::string, int> results; // archive name -> ExtractFilesToFolder result (default 1)
    std::vector<std::string> existing;  // paths that exist
    bool bRenameOk = true, bRedistOk = true, bInstallerOk = true;
    int* pnCancel = nullptr;
    std::string cancelAfter; // archive name after whose extraction the user has cancelled
    std::vector<std::string> calls;

    int ExtractFilesToFolder(const char* pszArchiveFolder, const char* pszDestFolder,
                             const char* pszArchiveName, UnmovedMember eUnmoved) override
    {
        calls.push_back(std::string("extract ") + pszArchiveFolder + pszArchiveName + " -> " + pszDestFolder +
                        (eUnmoved == UnmovedMember::FailsArchive ? " (every member)" : ""));
        if (pnCancel != nullptr && cancelAfter == pszArchiveName)
            *pnCancel = 1;
        auto it = results.find(pszArchiveName);
        return it == results.end() ? 1 : it->second;
    }
    bool FileExists(const char* pszPath) override
    {
        calls.push_back(std::string("exists ") + pszPath);
        for (const std::string& path : existing)
            if (path == pszPath)
                return true;
        return false;
    }
    void CreateFolder(const char* pszPath) override { calls.push_back(std::string("mkdir ") + pszPath); }
    void DebugText(const char* pszText) override { calls.push_back(std::string("ods ") + pszText); }
    void PlaceCleanupHelper(const char* pszExtractFolder) override
    {
        calls.push_back(std::string("helper ") + pszExtractFolder);
    }
    bool PerformRenameOperation() override
    {
        calls.push_back("rename");
        return bRenameOk;
    }
    bool InstallRedisPakg(const char* pszExtractFolder) override
    {
        calls.push_back(std::string("redist ") + pszExtractFolder);
        return bRedistOk;
    }
    bool CallTheInstaller(const char* pszExtractFolder) override
    {
        calls.push_back(std::string("install ") + pszExtractFolder);
        return bInstallerOk;
    }
    void DeleteFolderTree(const char* pszFolder) override
    {
        calls.push_back(std::string("delete ") + pszFolder);
    }
};

struct SequenceRun
{
    SequenceOutcome outcome;
    Calls calls;
};

SequenceRun RunSequence(FakeSequenceHost& host, int nSilentMode)
{
    int nCancel = 0;
    host.pnCancel = &nCancel;
    SequenceInput input = {"C:\\W\\", "C:\\W\\", nSilentMode, &nCancel};
    SequenceOutcome outcome = RunExtractionSequence(host, input);
    return {outcome, host.calls};
}

const Calls kHandOff = {
    "ods Setup Downloader: Calling PerformRenameOperation()",
    "rename",
    "ods Setup Downloader: Calling InstallRedisPakg() with : ",
    "ods C:\\W\\",
    "redist C:\\W\\",
    "ods Setup Downloader: Calling CallTheInstaller()",
    "install C:\\W\\",
};

Calls Concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ExtractionSequence, NestedArchivesInOrderAndPlaceWithTheirTexts)
{
    FakeSequenceHost host;
    host.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ"};
    host.results["SETP.ARJ"] = 0; // not there (the member was listed but never unpacked): logged as done
    SequenceRun run = RunSequence(host, 0);
    EXPECT_EQ(run.outcome, SequenceOutcome::InstallerFinished);
    EXPECT_EQ(run.calls, Concat({{
                                     "ods Setup Downloader: ExtractFilesToFolder",
                                     "extract C:\\W\\zndata.arj -> C:\\W\\ (every member)",
                                     "ods Setup Downloader: Calling MoveFileAndAddDelTmpExeEntryToRunOnce(): "
                                     "FALSE == m_bSilentMode",
                                     "helper C:\\W\\",
                                     "exists C:\\W\\KM.ARJ",
                                     "exists C:\\W\\TorvDat.ARJ",
                                     "extract C:\\W\\KM.ARJ -> C:\\W\\",
                                     "ods Setup Downloader: ExtractFilesToFolder() SUCCESS for KM.ARJ",
                                     "mkdir C:\\W\\TorvDat\\",
                                     "extract C:\\W\\TorvDat.ARJ -> C:\\W\\TorvDat\\",
                                     "ods Setup Downloader: SUCCESS ExtractFilesToFolder for TorvDat.ARJ",
                                     "extract C:\\W\\SETP.ARJ -> C:\\W\\",
                                     "exists C:\\W\\SETP.ARJ",
                                     "ods Setup Downloader: SUCCESS ExtractFilesToFolder for SETP.ARJ",
                                     "extract C:\\W\\BASE.ARJ -> C:\\W\\",
                                     "ods Setup Downloader: SUCCESS ExtractFilesToFolder for BASE.ARJ",
                                     "ods Setup Downloader: Calling MoveFileAndAddDelTmpExeEntryToRunOnce if "
                                     "m_bSilentMode = FALSE",
                                     "helper C:\\W\\",
                                 },
                                 kHandOff}));
}

TEST(ExtractionSequence, InstallModesAndMissingTorvDat)
{
    // KM.ARJ without TorvDat.ARJ skips KM and SETP; any mode but exactly 0 places no helper.
    for (int nMode : {1, 2, -128})
    {
        SCOPED_TRACE(nMode);
        FakeSequenceHost host;
        host.existing = {"C:\\W\\KM.ARJ"};
        host.results["BASE.ARJ"] = 0; // absent: the normal case
        SequenceRun run = RunSequence(host, nMode);
        EXPECT_EQ(run.outcome, SequenceOutcome::InstallerFinished);
        EXPECT_EQ(run.calls, Concat({{
                                         "ods Setup Downloader: ExtractFilesToFolder",
                                         "extract C:\\W\\zndata.arj -> C:\\W\\ (every member)",
                                         "exists C:\\W\\KM.ARJ",
                                         "exists C:\\W\\TorvDat.ARJ",
                                         "extract C:\\W\\BASE.ARJ -> C:\\W\\",
                                         "exists C:\\W\\BASE.ARJ",
                                         "ods Setup Downloader: SUCCESS ExtractFilesToFolder for BASE.ARJ",
                                     },
                                     kHandOff}));
    }
}

TEST(ExtractionSequence, StoppingPathsRemoveTheFolderAndStartNothing)
{
    struct Case
    {
        const char* pszWhat;
        std::function<void(FakeSequenceHost&)> setUp;
        SequenceOutcome outcome;
        const char* pszLastText; // the last debug text before the removal
    } cases[] = {
        {"payload damaged", [](FakeSequenceHost& h) { h.results["zndata.arj"] = 0; },
         SequenceOutcome::PayloadDamaged, "Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ"},
        {"payload cancelled", [](FakeSequenceHost& h) { h.results["zndata.arj"] = 101; },
         SequenceOutcome::Cancelled, "Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ"},
        // Only the low 16 bits count.
        {"payload cancelled, high bits set", [](FakeSequenceHost& h) { h.results["zndata.arj"] = 0x10065; },
         SequenceOutcome::Cancelled, "Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ"},
        {"KM cancelled",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ"};
             h.results["KM.ARJ"] = 101;
         },
         SequenceOutcome::Cancelled, "Setup Downloader: ExtractFilesToFolder() FAILED for KM.ARJ"},
        {"TorvDat cancelled",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ"};
             h.results["TorvDat.ARJ"] = 101;
         },
         SequenceOutcome::Cancelled, "Setup Downloader: Failed ExtractFilesToFolder for TorvDat.ARJ"},
        {"SETP cancelled",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ"};
             h.results["SETP.ARJ"] = 101;
         },
         SequenceOutcome::Cancelled, "Setup Downloader: Failed ExtractFilesToFolder for SETP.ARJ"},
        {"BASE cancelled", [](FakeSequenceHost& h) { h.results["BASE.ARJ"] = 101; },
         SequenceOutcome::Cancelled, "Setup Downloader: Failed ExtractFilesToFolder for BASE.ARJ"},
        // A nested archive that is there but not fully unpacked ends the run as a damaged payload.
        {"BASE damaged",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\BASE.ARJ"};
             h.results["BASE.ARJ"] = 0;
         },
         SequenceOutcome::PayloadDamaged, "Setup Downloader: Failed ExtractFilesToFolder for BASE.ARJ"},
        {"KM damaged",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ"};
             h.results["KM.ARJ"] = 0;
         },
         SequenceOutcome::PayloadDamaged, "Setup Downloader: ExtractFilesToFolder() FAILED for KM.ARJ"},
        {"TorvDat damaged",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ"};
             h.results["TorvDat.ARJ"] = 0x10000; // low 16 bits 0
         },
         SequenceOutcome::PayloadDamaged, "Setup Downloader: Failed ExtractFilesToFolder for TorvDat.ARJ"},
        {"SETP damaged",
         [](FakeSequenceHost& h)
         {
             h.existing = {"C:\\W\\KM.ARJ", "C:\\W\\TorvDat.ARJ", "C:\\W\\SETP.ARJ"};
             h.results["SETP.ARJ"] = 0;
         },
         SequenceOutcome::PayloadDamaged, "Setup Downloader: Failed ExtractFilesToFolder for SETP.ARJ"},
        {"rename list failed", [](FakeSequenceHost& h) { h.bRenameOk = false; },
         SequenceOutcome::RenameFailed, "Setup Downloader: PerformRenameOperation() failed."},
        // A click handled while BASE.ARJ (absent) was tried is only seen after the rename list.
        {"cancel seen after the rename list",
         [](FakeSequenceHost& h)
         {
             h.results["BASE.ARJ"] = 0;
             h.cancelAfter = "BASE.ARJ";
         },
         SequenceOutcome::Cancelled, "Setup Downloader: Calling PerformRenameOperation()"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        FakeSequenceHost host;
        c.setUp(host);
        SequenceRun run = RunSequence(host, 0);
        EXPECT_EQ(run.outcome, c.outcome);
        ASSERT_GE(run.calls.size(), 2u);
        EXPECT_EQ(run.calls.back(), "delete C:\\W\\");
        std::string lastText;
        for (const std::string& call : run.calls)
        {
            EXPECT_NE(call.rfind("install", 0), 0u) << "the installer must not start";
            EXPECT_NE(call.rfind("redist", 0), 0u) << "no runtime package may start";
            if (call.rfind("ods ", 0) == 0)
                lastText = call.substr(4);
        }
        EXPECT_EQ(lastText, c.pszLastText);
    }
}

TEST(ExtractionSequence, RuntimeFailureStillLaunchesAndALaunchFailureIsReported)
{
    FakeSequenceHost redist;
    redist.bRedistOk = false;
    SequenceRun run = RunSequence(redist, 1);
    EXPECT_EQ(run.outcome, SequenceOutcome::InstallerFinished);
    Calls expectedTail = {"redist C:\\W\\", "ods Setup Downloader: InstallRedisPakg() FAILED",
                          "ods Setup Downloader: Calling CallTheInstaller()", "install C:\\W\\"};
    EXPECT_EQ(Calls(run.calls.end() - 4, run.calls.end()), expectedTail);

    FakeSequenceHost launch;
    launch.bInstallerOk = false;
    run = RunSequence(launch, 1);
    EXPECT_EQ(run.outcome, SequenceOutcome::InstallerNotRun);
    EXPECT_EQ(run.calls.back(), "install C:\\W\\") << "the folder is left for start-up to empty";
}
} // namespace
