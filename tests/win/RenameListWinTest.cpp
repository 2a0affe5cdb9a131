// The rename and delete list against Wine's real profile functions and file system.
#include "DebugCapture.h"
#include "WinTestSupport.h"
#include "handoff/RenameList.h"

#include <gtest/gtest.h>

using namespace wintest;

namespace
{
// Writes each named file with its own name as content, so a rename shows where a file came from.
void Plant(const ScratchFolder& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        WriteFile(folder.Path() + name, name);
}

// A planted file cannot hold the marker as its content, because Windows allows no angle brackets
// in file names; an empty file gives an empty text instead.
std::string Content(const ScratchFolder& folder, const std::string& name)
{
    std::string bytes;
    return ReadFile(folder.Path() + name, &bytes) ? bytes : std::string("<missing>");
}

// Both kinds rename their own file to setp.exe and delete the other's, so applying the wrong
// sections, or all of them, leaves a different set of files.
const char* kAllSections = "[RENAME_64]\r\nsetp64.exe=setp.exe\r\n"
                           "[RENAME_32]\r\nsetp32.exe=setp.exe\r\n"
                           "[DELETE_64]\r\n1=setp32.exe\r\n"
                           "[DELETE_32]\r\n1=setp64.exe\r\n";

TEST(PerformRenameOperation, AppliesOnlyTheSectionsOfTheSystemsKind)
{
    // The 2 shows that only the value 1 selects the 64-bit sections; another nonzero value is
    // treated like 0.
    struct Case
    {
        BYTE bIs64BitOS;
        const char* pszKept; // the file that became setp.exe
        const char* pszDeleted;
    } cases[] = {
        {1, "setp64.exe", "setp32.exe"}, {0, "setp32.exe", "setp64.exe"}, {2, "setp32.exe", "setp64.exe"}};
    for (const Case& c : cases)
    {
        ScratchFolder folder;
        Plant(folder, {"setp64.exe", "setp32.exe"});
        WriteFile(folder.Path() + "mvlist.ini", kAllSections);
        EXPECT_EQ(PerformRenameOperation(folder.Path().c_str(), c.bIs64BitOS), TRUE);
        // The content is the name the file was planted with, so it tells which of the two became
        // setp.exe.
        EXPECT_EQ(Content(folder, "setp.exe"), c.pszKept) << int(c.bIs64BitOS);
        EXPECT_FALSE(Exists(folder.Path() + c.pszKept));
        EXPECT_FALSE(Exists(folder.Path() + c.pszDeleted));
    }
}

TEST(PerformRenameOperation, EntryFormsAndARenameOntoAnExistingName)
{
    ScratchFolder folder;
    Plant(folder, {"a", "d", "e", "f", "g", "h"});
    // The lines hold a second "=", an empty key, no "=" at all, a target that exists and a plain
    // rename; the delete section repeats the malformed forms and names a file that is not there.
    WriteFile(folder.Path() + "mvlist.ini", "[RENAME_64]\r\na=b=c\r\n=d\r\ne\r\nf=g\r\nh=i\r\n"
                                            "[DELETE_64]\r\n=d\r\nx\r\nk=missing.dll\r\n");
    DebugCapture debug;
    // The result is TRUE although one rename and one deletion fail; the failures show only in the
    // debug texts.
    EXPECT_EQ(PerformRenameOperation(folder.Path().c_str(), 1), TRUE);

    EXPECT_EQ(Content(folder, "b"), "a"); // a=b=c renames a to b
    EXPECT_FALSE(Exists(folder.Path() + "c"));
    EXPECT_EQ(Content(folder, "d"), "d"); // =d has no second piece, in either section
    EXPECT_EQ(Content(folder, "e"), "e"); // no "="
    EXPECT_EQ(Content(folder, "f"), "f"); // g exists: both stay as they were
    EXPECT_EQ(Content(folder, "g"), "g");
    EXPECT_EQ(Content(folder, "i"), "h"); // and the entry after the failure still runs
    // The doubled backslash is expected: the folder's path already ends in one and another is put
    // before the name. The target is reported as the bare name.
    EXPECT_TRUE(debug.Said("Failed to rename file from : " + folder.Path() + "\\f To: g"));
    // Error 2 is the system's code for a file not found.
    EXPECT_TRUE(debug.Said("Failed to remove file : " + folder.Path() + "\\missing.dll Error: 2"));
    EXPECT_TRUE(debug.SaidInOrder(
        {"Setup Downloader: PerformRenameOperation() Start", folder.Path() + "\\mvlist.ini",
         "Setup Downloader: While() started for rename", "a=b=c", "RenameFileToOriginal() Start", "a", "b",
         "While() started for delete", "=d", "Setup Downloader: PerformRenameOperation() End"}));
}

TEST(PerformRenameOperation, ASectionLongerThan2000BytesIsAppliedWhole)
{
    ScratchFolder folder;
    std::string list = "[RENAME_64]\r\n";
    std::string deletions = "[DELETE_64]\r\n";
    const int kEntries = 150; // about 4500 bytes per section
    for (int i = 0; i < kEntries; ++i)
    {
        // Counting from 1000 keeps each number at four digits, so all entries of a section are
        // equally long.
        std::string n = std::to_string(1000 + i);
        WriteFile(folder.Path() + "old_file_" + n + ".bin", n);
        WriteFile(folder.Path() + "junk_file_" + n + ".bin", n);
        list += "old_file_" + n + ".bin=new_file_" + n + ".bin\r\n";
        deletions += "key" + n + "=junk_file_" + n + ".bin\r\n";
    }
    WriteFile(folder.Path() + "mvlist.ini", list + deletions);
    EXPECT_EQ(PerformRenameOperation(folder.Path().c_str(), 1), TRUE);
    for (int i = 0; i < kEntries; ++i)
    {
        std::string n = std::to_string(1000 + i);
        // The content is the entry's own number, so a rename that paired the wrong names would
        // show as well.
        EXPECT_EQ(Content(folder, "new_file_" + n + ".bin"), n);
        EXPECT_FALSE(Exists(folder.Path() + "junk_file_" + n + ".bin")) << n;
    }
}

TEST(PerformRenameOperation, AnEntryTooLongForAPathIsSkippedNotCut)
{
    // A name whose first 259 path characters name another file: cutting it would hit that file.
    ScratchFolder folder;
    // The 1 stands for the backslash put between folder and name. With a folder path of 40
    // characters the name gets 218, and 40 + 1 + 218 = 259, the longest path that fits MAX_PATH
    // with its null; "tail" brings it to 263.
    std::string victim(259 - folder.Path().size() - 1, 'v');
    std::string longName = victim + "tail";
    WriteFile(folder.Path() + victim, "victim");
    WriteFile(folder.Path() + "keep", "keep");
    // The long name stands once as a rename's target, once as its source and once as a file to
    // delete.
    WriteFile(folder.Path() + "mvlist.ini", "[RENAME_64]\r\nkeep=" + longName + "\r\n" + longName +
                                                "=other\r\n[DELETE_64]\r\nk=" + longName + "\r\n");
    DebugCapture debug;
    EXPECT_EQ(PerformRenameOperation(folder.Path().c_str(), 1), TRUE);
    EXPECT_EQ(Content(folder, victim), "victim");
    EXPECT_EQ(Content(folder, "keep"), "keep");
    EXPECT_FALSE(Exists(folder.Path() + "other"));
    // The notice and the name are separate debug texts, so neighbouring pairs are counted: one for
    // each of the three entries.
    int nNamed = 0;
    const auto& texts = debug.Texts();
    for (size_t i = 0; i + 1 < texts.size(); ++i)
        nNamed += texts[i] == "Setup Downloader: Path too long, entry skipped :" && texts[i + 1] == longName;
    EXPECT_EQ(nNamed, 3);
}

TEST(PerformRenameOperation, AnAbsentListChangesNothing)
{
    ScratchFolder folder;
    Plant(folder, {"setp64.exe"});
    DebugCapture debug;
    EXPECT_EQ(PerformRenameOperation(folder.Path().c_str(), 1), TRUE);
    EXPECT_EQ(Content(folder, "setp64.exe"), "setp64.exe");
    // The empty texts stand where a section's first entry would be reported, so both steps run and
    // find nothing.
    EXPECT_TRUE(debug.SaidInOrder(
        {"Setup Downloader: PerformRenameOperation() Start", "Setup Downloader: While() started for rename",
         "", "While() started for delete", "", "Setup Downloader: PerformRenameOperation() End"}));
    EXPECT_FALSE(debug.Said("RenameFileToOriginal() Start"));
}
} // namespace
