// A pass started before the unpacking: the unpacking of the same archive takes it over and lands what it lands
// without one, and a pass nobody takes over leaves nothing behind.
#include "ArjTestFolder.h"
#include "ui/ArchiveExtraction.h"
#include "ui/MemberPassAhead.h"
#include "ui/ReaderExtractionHost.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// The dialog's extraction host over real files: the reader's side as the dialog has it, moves that never
// replace a file.
class FolderHost : public ReaderExtractionHost
{
public:
    FolderHost(MemberPassAhead* pAhead, int nThreads) : ReaderExtractionHost(pAhead, nThreads) {}

    bool IsCancelRequested() override { return false; }
    void SetProgressRange(int16_t) override {}
    void StepProgress() override { ++nSteps; }
    void DrainMessageQueue() override {}
    bool MoveMemberFile(const char* pszFrom, const char* pszTo) override
    {
        std::error_code error;
        if (fs::exists(pszTo))
            return false;
        fs::rename(pszFrom, pszTo, error);
        return !error;
    }
    void DebugText(const char*) override {}

    int nSteps = 0;
};

// What a folder holds: each file's bytes, each folder as its name with a slash.
std::map<std::string, Bytes> FolderContents(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (entry.is_directory())
            files[name + "/"] = {};
        else
            files[name] = ReadFileBytes(entry.path().string());
    }
    return files;
}

struct Outcome
{
    int nResult;
    int nSteps;
    std::map<std::string, Bytes> files;
};

class MemberPassAheadTest : public ArjFolderTest
{
protected:
    // A working folder holding the archive as zndata.arj, at the path the unpacking forms for it (on the host the
    // name is joined with a backslash, a character of the name here).
    std::string MakeWorkFolder(const std::string& name, const Bytes& archive)
    {
        fs::create_directories(m_folder / name);
        std::string folder = (m_folder / name).string() + "/";
        BoundedPath archivePath, partsFolder;
        EXPECT_TRUE(FormArchivePaths(folder.c_str(), folder.c_str(), "zndata.arj", &archivePath, &partsFolder));
        WriteFileBytes(archivePath.Get(), archive);
        return folder;
    }

    // Unpacks the folder's payload as the dialog does, with a pass started ahead on nAheadThreads threads
    // (none for 0).
    Outcome Unpack(const std::string& folder, int nAheadThreads, bool* pbTookOver = nullptr)
    {
        MemberPassAhead ahead;
        if (nAheadThreads > 0)
        {
            ahead.Start(folder.c_str(), folder.c_str(), "zndata.arj", nAheadThreads);
            // As the dialog's timer: the workers run as far ahead as they may before anything is taken.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        FolderHost host(nAheadThreads > 0 ? &ahead : nullptr, 1);
        int nResult = ExtractFilesToFolder(host, folder.c_str(), folder.c_str(), "zndata.arj",
                                           UnmovedMember::FailsArchive);
        ahead.Finish();
        if (pbTookOver != nullptr)
            *pbTookOver = host.TookOverPassAhead();
        return {nResult, host.nSteps, FolderContents(folder)};
    }
};

TEST_F(MemberPassAheadTest, TheUnpackingTakesThePassOverAndLandsWhatItLandsWithoutOne)
{
    auto stored = [](const std::string& name, size_t n) { return StoredMember(name, Bytes(n, uint8_t(n))); };
    std::vector<TestMember> many;
    for (int i = 0; i < 80; i++) // more members than the workers may run ahead
        many.push_back(stored("m" + std::to_string(i) + ".bin", size_t(500 + 300 * i)));
    std::vector<TestMember> damaged = many;
    damaged[9].dataCrc ^= 1;
    struct Case
    {
        const char* pszWhat;
        Bytes archive;
    } cases[] = {
        {"good members", BuildArchive(many)},
        {"a name taken by an earlier member", BuildArchive({stored("a", 1), stored("b", 2), stored("a", 3)})},
        {"a damaged tenth member", BuildArchive(damaged)},
        {"a member named like the parts folder", BuildArchive({stored("a", 1), stored("NEWFILE.PARTS", 2)})},
        // Placed straight from its part file, it would stay where the scratch file's way never leaves it.
        {"a member named like the scratch file", BuildArchive({stored("a", 1), stored("NEWFILE.TMP", 2),
                                                               stored("b", 3)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        Outcome alone = Unpack(MakeWorkFolder("alone", c.archive), 0);
        for (int nThreads : {2, 4})
        {
            bool bTookOver = false;
            Outcome ahead = Unpack(MakeWorkFolder("ahead", c.archive), nThreads, &bTookOver);
            EXPECT_TRUE(bTookOver);
            EXPECT_EQ(ahead.nResult, alone.nResult);
            EXPECT_EQ(ahead.nSteps, alone.nSteps);
            EXPECT_EQ(ahead.files, alone.files);
            fs::remove_all(m_folder / "ahead");
        }
        fs::remove_all(m_folder / "alone");
    }
}

TEST_F(MemberPassAheadTest, APassNotTakenOverLeavesNothingBehind)
{
    std::vector<TestMember> members;
    for (int i = 0; i < 30; i++)
        members.push_back(StoredMember("f" + std::to_string(i), Bytes(size_t(2000 + i), uint8_t(i))));
    const Bytes archive = BuildArchive(members);
    const std::string folder = MakeWorkFolder("work", archive);
    const auto staged = FolderContents(folder);
    BoundedPath archivePath, partsFolder;
    ASSERT_TRUE(FormArchivePaths(folder.c_str(), folder.c_str(), "zndata.arj", &archivePath, &partsFolder));

    // A cancel before the timer: the pass is ended with the parts it decoded.
    {
        MemberPassAhead ahead;
        ahead.Start(folder.c_str(), folder.c_str(), "zndata.arj", 3);
        EXPECT_TRUE(fs::exists(partsFolder.Get()));
        ahead.Finish();
        EXPECT_EQ(FolderContents(folder), staged);
        EXPECT_EQ(ahead.TakeOver(archivePath.Get(), 30, partsFolder.Get()), nullptr);
    }
    // Another archive, or the same one counted otherwise, is not the pass's: it ends there.
    for (int16_t nCount : {int16_t(30), int16_t(29)})
    {
        MemberPassAhead ahead;
        ahead.Start(folder.c_str(), folder.c_str(), "zndata.arj", 2);
        const std::string other = nCount == 30 ? archivePath.Get() + std::string("x") : archivePath.Get();
        EXPECT_EQ(ahead.TakeOver(other.c_str(), nCount, partsFolder.Get()), nullptr);
        EXPECT_EQ(FolderContents(folder), staged);
    }
    // One thread, or an archive of one member, starts no pass at all.
    {
        MemberPassAhead ahead;
        ahead.Start(folder.c_str(), folder.c_str(), "zndata.arj", 1);
        EXPECT_FALSE(fs::exists(partsFolder.Get()));
        EXPECT_EQ(ahead.TakeOver(archivePath.Get(), 30, partsFolder.Get()), nullptr);
        const std::string single = MakeWorkFolder("single", BuildArchive({StoredMember("a", ToBytes("a"))}));
        ahead.Start(single.c_str(), single.c_str(), "zndata.arj", 2);
        EXPECT_EQ(FolderContents(single).count("NEWFILE.PARTS/"), 0u);
    }
    // The destructor ends a pass left running.
    {
        MemberPassAhead ahead;
        ahead.Start(folder.c_str(), folder.c_str(), "zndata.arj", 2);
    }
    EXPECT_EQ(FolderContents(folder), staged);
}
} // namespace
