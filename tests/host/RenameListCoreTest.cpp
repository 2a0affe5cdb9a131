/*
 * Checks how a list of renames and deletions is applied to a working folder. ApplyRenameList reads
 * one section for renames and one for deletions through a host; the fake host here serves them
 * from memory and records each operation and debug text in order, so tests compare whole
 * sequences. No real file is touched. Much of the checking concerns entries that must be skipped:
 * incomplete, too long, or leading out of the folder.
 */
#include "handoff/RenameListCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Sections held as the profile reader delivers them; every file operation and debug text is recorded.
class FakeListHost final : public RenameListHost
{
public:
    std::map<std::string, std::vector<std::string>> sections;
    std::vector<std::string> unreadable;
    std::vector<std::string> ops;
    std::vector<std::string> debug;
    // How many of the next renames fail. It keeps counting down below zero, which reads as
    // success: with 1 the first rename fails and later ones work.
    int nFailRenames = 0;

    // Returns a fresh malloc block in the profile format: each line ends in a null and one more
    // null ends the list, so {"a=b"} gives "a=b\0\0". The fake keeps no pointer to it. An
    // unreadable section gives nullptr, but the attempt is recorded first.
    char* ReadSection(const char* pszSection, const char* pszListPath) override
    {
        ops.push_back(std::string("read ") + pszSection + " " + pszListPath);
        for (const std::string& name : unreadable)
            if (name == pszSection)
                return nullptr;
        std::string bytes;
        // A section no test has filled is created empty here, which leaves just the closing null.
        for (const std::string& line : sections[pszSection])
            bytes += line + '\0';
        bytes += '\0';
        char* p = static_cast<char*>(malloc(bytes.size() + 1));
        memcpy(p, bytes.data(), bytes.size());
        return p;
    }
    int RenameFile(const char* pszFrom, const char* pszTo) override
    {
        ops.push_back(std::string("rename ") + pszFrom + " -> " + pszTo);
        return nFailRenames-- > 0 ? -1 : 0;
    }
    // Removal fails each time with error 2, so the tests can check that deletions carry on and
    // that the code reaches the debug text.
    int RemoveFile(const char* pszPath, uint32_t* pdwError) override
    {
        ops.push_back(std::string("remove ") + pszPath);
        *pdwError = 2;
        return -1;
    }
    void Debug(const char* pszText) override { debug.push_back(pszText); }
    // Looks for a whole debug line; part of one does not count.
    bool Said(const std::string& text) const
    {
        for (const std::string& line : debug)
            if (line == text)
                return true;
        return false;
    }
};

// Ends in a backslash, and the code under test adds another, so the expected paths below contain a
// doubled one.
const char* kFolder = "C:\\T\\ZN0001.ins\\";

// A run of "=" counts as one separator and leading ones are skipped, so "=a" has a first piece but
// no second and is no valid entry. Anything after the second piece is ignored, and blanks are
// kept.
TEST(RenameList, SplitsLikeStrtokOnEquals)
{
    struct Case
    {
        const char* pszEntry;
        const char* pszFirst;  // nullptr: no first piece
        const char* pszSecond; // nullptr: no second piece
    } cases[] = {
        {"a=b", "a", "b"},      {"a=b=c", "a", "b"},       {"==a===b=", "a", "b"},
        {"=a", "a", nullptr},   {"a", "a", nullptr},       {"a=", "a", nullptr},
        {"", nullptr, nullptr}, {"===", nullptr, nullptr}, {" a = b ", " a ", " b "},
    };
    for (const Case& c : cases)
    {
        // A copy, because splitting works on a writable buffer.
        std::string entry = c.pszEntry;
        char* pszFirst;
        char* pszSecond;
        bool bSplit = SplitListEntry(&entry[0], &pszFirst, &pszSecond);
        EXPECT_EQ(bSplit, c.pszFirst != nullptr && c.pszSecond != nullptr) << c.pszEntry;
        // EXPECT_STREQ treats two null pointers as equal, which covers the rows with a missing
        // piece.
        EXPECT_STREQ(pszFirst, c.pszFirst) << c.pszEntry;
        EXPECT_STREQ(pszSecond, c.pszSecond) << c.pszEntry;
    }
}

TEST(RenameList, OnlyTheValueOneSelectsThe64BitSections)
{
    EXPECT_STREQ(RenameSectionFor(1), "RENAME_64");
    EXPECT_STREQ(DeleteSectionFor(1), "DELETE_64");
    for (unsigned char b : {0, 2, 255})
    {
        EXPECT_STREQ(RenameSectionFor(b), "RENAME_32");
        EXPECT_STREQ(DeleteSectionFor(b), "DELETE_32");
    }
}

TEST(RenameList, AllRenamesInOrderThenDeletionsAndFailuresDoNotStopIt)
{
    FakeListHost host;
    // The middle two entries have one piece each and cause no operation. The failed rename of x
    // does not keep setp64.exe from being renamed.
    host.sections["RENAME_64"] = {"x=y", "=skip", "noequals", "setp64.exe=setp.exe"};
    host.sections["DELETE_64"] = {"1=setp32.exe", "2=", "k=gone.dll"};
    host.sections["RENAME_32"] = {"never=used"};
    host.nFailRenames = 1;
    // The result is 1 even though a rename and both removals failed.
    EXPECT_EQ(ApplyRenameList(host, kFolder, 1), 1);

    std::string folder = kFolder;
    std::vector<std::string> expected = {
        "read RENAME_64 " + folder + "\\mvlist.ini",
        "rename " + folder + "\\x -> " + folder + "\\y",
        "rename " + folder + "\\setp64.exe -> " + folder + "\\setp.exe",
        "read DELETE_64 " + folder + "\\mvlist.ini",
        "remove " + folder + "\\setp32.exe",
        "remove " + folder + "\\gone.dll",
    };
    EXPECT_EQ(host.ops, expected);
    // The text gives the source with its folder but the target as the bare name from the list.
    EXPECT_TRUE(host.Said("Failed to rename file from : " + folder + "\\x To: y"));
    EXPECT_TRUE(host.Said("Failed to remove file : " + folder + "\\gone.dll Error: 2"));
    EXPECT_EQ(host.debug.front(), "Setup Downloader: PerformRenameOperation() Start");
    EXPECT_EQ(host.debug.back(), "Setup Downloader: PerformRenameOperation() End");
}

TEST(RenameList, NeverActsOnACutName)
{
    // 259 characters is the most a path buffer holds: folder, "\", name.
    std::string folder = kFolder;
    // The folder has 16 characters, so 259 - 16 - 1 leaves 242 for the name: fits makes a path of
    // 259, tooLong one of 260.
    size_t cchRoom = 259 - folder.size() - 1;
    std::string fits(cchRoom, 'f');
    std::string tooLong(cchRoom + 1, 'l');

    FakeListHost host;
    host.sections["RENAME_32"] = {tooLong + "=a", "b=" + tooLong, fits + "=c",
                                  "d=e=" + std::string(400, 'z')};
    host.sections["DELETE_32"] = {"k=" + tooLong, "k=" + fits};
    ApplyRenameList(host, kFolder, 0);

    std::vector<std::string> expected = {
        "read RENAME_32 " + folder + "\\mvlist.ini",
        "rename " + folder + "\\" + fits + " -> " + folder + "\\c",
        "rename " + folder + "\\d -> " + folder + "\\e", // only the pieces used must fit
        "read DELETE_32 " + folder + "\\mvlist.ini",
        "remove " + folder + "\\" + fits,
    };
    EXPECT_EQ(host.ops, expected);
    size_t nNamed = 0;
    // The reason and the name are two debug lines in a row, so each line is looked at with the one
    // after it.
    for (size_t i = 0; i + 1 < host.debug.size(); ++i)
        if (host.debug[i] == "Setup Downloader: Path too long, entry skipped :" &&
            host.debug[i + 1] == tooLong)
            ++nNamed;
    // Once as a rename's source, once as its target and once as a deletion.
    EXPECT_EQ(nNamed, 3u);
}

// The list comes with the payload: no entry may rename or delete anything outside the working folder.
TEST(RenameList, NamesOutsideTheWorkingFolderAreSkipped)
{
    // Besides plain climbing and absolute paths, this has parts made of dots and blanks, since
    // Windows drops those at the end of a name. A colon is refused anywhere, for a drive or a
    // stream, and "sub\.." because it is the working folder itself.
    const char* apszOutside[] = {"..\\x",     "\\..\\x", "a\\..\\..\\b",  "..",     "../x", "a/../../x",
                                 "\\x",       "/x",      "\\\\srv\\s\\x", "C:\\x",  "C:x",  "setp.exe:evil",
                                 "a\\...\\x", "a\\.. ",  "a\\. .",        "sub\\.."};
    // Two dots inside or beside other characters are ordinary names, and a single dot stays in the
    // same folder.
    const char* apszInside[] = {"sub\\x.dll", ".\\x", "a..b", "..x", "x..", ".hidden"};
    for (const char* pszName : apszOutside)
    {
        FakeListHost host;
        host.sections["RENAME_32"] = {std::string(pszName) + "=a", std::string("b=") + pszName};
        host.sections["DELETE_32"] = {std::string("k=") + pszName};
        ApplyRenameList(host, kFolder, 0);
        // rfind with position 0 tests for a prefix: nothing but the section reads may have been
        // recorded.
        for (const std::string& op : host.ops)
            EXPECT_EQ(op.rfind("read ", 0), 0u) << pszName << ": " << op;
        size_t nNamed = 0;
        for (size_t i = 0; i + 1 < host.debug.size(); ++i)
            if (host.debug[i] == "Setup Downloader: Name outside the working folder, entry skipped :" &&
                host.debug[i + 1] == pszName)
                ++nNamed;
        EXPECT_EQ(nNamed, 3u) << pszName;
    }
    for (const char* pszName : apszInside)
    {
        FakeListHost host;
        host.sections["RENAME_32"] = {std::string(pszName) + "=a", std::string("b=") + pszName};
        host.sections["DELETE_32"] = {std::string("k=") + pszName};
        ApplyRenameList(host, kFolder, 0);
        EXPECT_EQ(host.ops.size(), 5u) << pszName; // two reads, two renames, one removal
    }
}

TEST(RenameList, ASectionThatCannotBeReadWholeIsNotApplied)
{
    FakeListHost host;
    host.sections["RENAME_64"] = {"a=b"};
    host.sections["DELETE_64"] = {"k=c"};
    host.unreadable = {"RENAME_64"};
    EXPECT_EQ(ApplyRenameList(host, kFolder, 1), 1);
    // Two reads and one removal: losing the rename section skips the renames but not the
    // deletions. It must be an ASSERT, as the next line indexes the third entry.
    ASSERT_EQ(host.ops.size(), 3u);
    EXPECT_EQ(host.ops[2], std::string("remove ") + kFolder + "\\c");
    EXPECT_TRUE(host.Said("RENAME_64"));
}
} // namespace
