// Member passes: unpacking an archive with members decoded ahead on worker threads gives what unpacking it
// member by member gives, for good, crafted and damaged archives alike.
#include "ArjTestFolder.h"

#include "arj/ArjMemberPass.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace
{

struct Unpacked
{
    std::vector<std::pair<int, std::string>> results; // each member's result and the name handed back
    std::map<std::string, Bytes> files;               // what the folder holds afterwards
    bool operator==(const Unpacked& o) const { return results == o.results && files == o.files; }
};

// Moves a member's file to its name in the folder unless that is taken.
bool PlaceUnlessTaken(void* pContext, const char* pszFile, const char* pszName)
{
    fs::path final = *static_cast<const fs::path*>(pContext) / pszName;
    std::error_code error;
    if (fs::exists(final))
        return false;
    fs::rename(pszFile, final, error);
    return !error;
}

// Unpacks the archive into a new folder as the bootstrapper does (scratch file, then the member's name unless
// that is taken), through a pass of nThreads threads, or with one ExtractArchiveMember call per member when
// nThreads is 0. With bPlace the pass moves each member to its name itself.
Unpacked Unpack(const std::string& archive, const fs::path& folder, int nThreads, int nStopAfter = -1,
                bool bPlace = false)
{
    fs::create_directories(folder);
    const std::string scratch = (folder / "NEWFILE.TMP").string();
    const std::string parts = (folder / "NEWFILE.PARTS").string();
    Unpacked u;
    int16_t nCount = CountArchiveMembers(archive.c_str());
    ArjMemberPass* pPass = nThreads > 0 ? StartMemberPass(archive.c_str(), nCount, parts.c_str(), nThreads) : nullptr;
    for (int32_t i = 1; i <= nCount && i != nStopAfter + 1; i++)
    {
        char szName[256] = "";
        fs::path placeIn = folder;
        int nResult = pPass == nullptr ? ExtractArchiveMember(archive.c_str(), i, scratch.c_str(), szName)
                      : bPlace ? TakeAndPlacePassMember(pPass, i, scratch.c_str(), szName, PlaceUnlessTaken, &placeIn,
                                                        nullptr)
                               : TakePassMember(pPass, i, scratch.c_str(), szName);
        u.results.push_back({nResult, szName});
        if (nResult != 0)
        {
            break;
        }
        fs::path final = folder / szName;
        if (fs::exists(scratch) && !fs::exists(final))
        {
            fs::rename(scratch, final);
        }
    }
    EndMemberPass(pPass);
    // A folder left behind (the pass's parts folder) shows as its name with a slash.
    for (const auto& entry : fs::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (entry.is_directory())
            u.files[name + "/"] = {};
        else
            u.files[name] = ReadFileBytes(entry.path().string());
    }
    return u;
}

} // namespace

using ArjMemberPassTest = ArjFolderTest;

TEST_F(ArjMemberPassTest, ThreadsGiveTheResultsAndFilesOfOneMemberAtATime)
{
    auto stored = [](const std::string& name, const std::string& text) { return StoredMember(name, ToBytes(text)); };
    std::vector<Token> tokens = {Lit('a'), Lit('b'), Match(40, 2), Lit('c'), Match(100, 41)};
    TestMember packed4 = PackedMember("packed4.bin", 4, EncodeMethod4(tokens), ExpandTokens(tokens));
    BitWriter bw;
    PutConstantBlock(bw, 300, 'z', 0);
    TestMember packed1 = PackedMember("packed1.bin", 1, bw.Finish(), Bytes(300, 'z'));
    TestMember text = stored("text.txt", "line\n\xC4\n");
    text.fileType = 1;
    text.hostSystem = 0;

    std::vector<TestMember> many;
    for (int i = 0; i < 40; i++)
    {
        many.push_back(stored("m" + std::to_string(i % 31) + ".txt", std::string(size_t(i) * 37, char('a' + i % 26))));
    }
    auto with = [&](std::vector<TestMember> members, size_t nAt, void (*change)(TestMember&)) {
        change(members[nAt]);
        return members;
    };

    struct Case
    {
        const char* what;
        Bytes archive;
    };
    const std::vector<Case> cases = {
        {"good members, duplicate names", BuildArchive(many)},
        {"packed and text members", BuildArchive({packed4, stored("a", "1"), packed1, text, stored("a", "2")})},
        {"data CRC wrong in member 7", BuildArchive(with(many, 6, [](TestMember& m) { m.dataCrc ^= 1; }))},
        {"encrypted member 5", BuildArchive(with(many, 4, [](TestMember& m) { m.flags = 0x01; }))},
        {"folder entry 3", BuildArchive(with(many, 2, [](TestMember& m) { m.fileType = 3; }))},
        {"unsafe name part in member 9", BuildArchive(with(many, 8, [](TestMember& m) { m.name = "..\\x"; }))},
        {"header CRC wrong in member 12", BuildArchive(with(many, 11, [](TestMember& m) { m.badHeaderCrc = true; }))},
        {"a member named like the scratch file", BuildArchive({stored("NEWFILE.TMP", "s"), stored("b", "b"),
                                                               stored("NEWFILE.TMP", "t")})},
        {"no end-of-archive header", BuildArchive(many, false)},
        {"cut inside a stored member", [&] {
             Bytes b = BuildArchive(many);
             b.resize(b.size() - 600);
             return b;
         }()},
        {"no members", BuildArchive({})},
        {"a clash followed by members placed under new names",
         BuildArchive({stored("a", "1"), stored("a", "2"), stored("b", "3"), stored("a", "4"), stored("c", "5")})},
        // Walks step over extended headers and other threads' members by reading past short distances and
        // seeking past long ones.
        {"extended headers, a member larger than the archive's buffer",
         BuildArchive(with(with(many, 3,
                                [](TestMember& m) {
                                    m.extendedHeaders = {Bytes(10, 1), Bytes(5000, 2)};
                                }),
                           5, [](TestMember& m) { m = StoredMember("big", Bytes(40000, 7)); }))},
        {"compressed size too large by a little in member 20",
         BuildArchive(
             with(many, 19, [](TestMember& m) { m.compressedSize = int64_t(m.data.size()) + 3000; }))},
        {"compressed size past the end of the file in member 20",
         BuildArchive(with(many, 19, [](TestMember& m) { m.compressedSize = int64_t(1) << 24; }))},
    };
    for (const Case& c : cases)
    {
        std::string archive = Archive(c.archive, "a.arj");
        Unpacked single = Unpack(archive, m_folder / "calls", 0);
        ASSERT_FALSE(single.results.empty() && c.archive.size() > 200) << c.what;
        for (int nThreads : {1, 2, 5})
        {
            for (bool bPlace : {false, true})
            {
                fs::path folder = m_folder / ("threads" + std::to_string(nThreads));
                EXPECT_TRUE(Unpack(archive, folder, nThreads, -1, bPlace) == single)
                    << c.what << ", " << nThreads << " threads" << (bPlace ? ", placed by the pass" : "");
                fs::remove_all(folder);
            }
        }
        fs::remove_all(m_folder / "calls");
    }
}

TEST_F(ArjMemberPassTest, StoppingEarlyLeavesNoPartFiles)
{
    // The caller stops after member 3 (a cancel): the members decoded ahead are removed with the parts folder.
    std::vector<TestMember> members;
    for (int i = 0; i < 30; i++)
    {
        members.push_back(StoredMember("f" + std::to_string(i), Bytes(size_t(1000 + i), uint8_t(i))));
    }
    std::string archive = Archive(BuildArchive(members));
    Unpacked single = Unpack(archive, m_folder / "calls", 0, 3);
    Unpacked threaded = Unpack(archive, m_folder / "threads", 4, 3);
    EXPECT_TRUE(threaded == single);
    EXPECT_EQ(threaded.files.size(), 3u);
    EXPECT_FALSE(fs::exists(m_folder / "threads" / "NEWFILE.PARTS"));
}

TEST_F(ArjMemberPassTest, APartsFolderThatExistsAlreadyIsLeftAloneAndTheMembersStillUnpack)
{
    std::string archive = Archive(BuildArchive({StoredMember("a", ToBytes("a")), StoredMember("b", ToBytes("b"))}));
    fs::create_directories(m_folder / "out" / "NEWFILE.PARTS");
    WriteFileBytes((m_folder / "out" / "NEWFILE.PARTS" / "1").string(), ToBytes("planted"));
    Unpacked u = Unpack(archive, m_folder / "out", 3);
    EXPECT_EQ(u.files["a"], ToBytes("a"));
    EXPECT_EQ(u.files["b"], ToBytes("b"));
    EXPECT_EQ(ReadFileBytes((m_folder / "out" / "NEWFILE.PARTS" / "1").string()), ToBytes("planted"));
}
