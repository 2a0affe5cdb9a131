// How a run ends: the table from each end to its exit code and box, the dialog's outcomes, and the README.
#include "app/RunEnd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace
{
// Four ends in the table below share this text, and it is compared character for character,
// spelling and line breaks included.
const char* const kExtractionError = "Internal error occured while extracting files for installation.\n"
                                     "Installation cannot proceed further.\nAborting Installation";

TEST(RunEnd, EveryEndHasItsCodeBoxAndText)
{
    // Row by row as the README's exit-code table and the boxes users have always seen give them.
    const struct
    {
        RunEnd eEnd;
        unsigned uExitCode; // with the installer's code 3010
        RunBox eBox;
        // Not 0 for the two LayoutError rows alone; their text is given here as well.
        unsigned uTextId;
        // nullptr where no box is shown, and also for GuardWarning, which has a box but no text in
        // the table.
        const char* pszText;
    } rows[] = {
        {RunEnd::InstallerDone, 3010, RunBox::None, 0, nullptr},
        {RunEnd::Cancelled, 1602, RunBox::None, 0, nullptr},
        {RunEnd::PlantedDll, 132, RunBox::GuardWarning, 0, nullptr},
        {RunEnd::ImageUnreadable, 129, RunBox::Error, 0,
         "Internal error occured.Installation cannot proceed further.\n\nAborting Installation"},
        {RunEnd::ImageNotOurs, 129, RunBox::Error, 0, kExtractionError},
        {RunEnd::NoTempFolder, 127, RunBox::Error, 0,
         "Could not get the Temp folder location.Installation cannot proceed further.\n\nAborting Installation"},
        {RunEnd::LowSpace, 130, RunBox::Error, 0,
         "Insufficient disk space for extraction.\nInstallation cannot proceed further.\nAborting Installation"},
        {RunEnd::NoFolderName, 128, RunBox::Error, 0,
         "Could not get the Temp folder name.Installation cannot proceed further.\n\nAborting Installation"},
        {RunEnd::FolderNotMade, 129, RunBox::Error, 0,
         "Cannot create folder for extracting installation files.\nInstallation cannot proceed further.\n"
         "Aborting Installation"},
        {RunEnd::SystemTooOld, 1150, RunBox::LayoutError, 135,
         "This setup is not applicable for Windows 7, Windows Server 2008 or previous versions."},
        {RunEnd::UpdateMissing, 1150, RunBox::LayoutError, 136,
         "Installation can\x92t be proceed, required Windows Updates.\r\nRetry after updating the system or "
         "contact to Norvane Technical Support."},
        {RunEnd::HeaderUnreadable, 129, RunBox::Error, 0, kExtractionError},
        {RunEnd::PayloadShort, 131, RunBox::Error, 0,
         "The Installation files seems to be corrupt.\nPlease contact your vendor.\nInstallation cannot proceed "
         "further"},
        {RunEnd::PayloadNotStaged, 130, RunBox::Error, 0, kExtractionError},
        {RunEnd::PayloadDamaged, 130, RunBox::ErrorUnlessSilent, 0, kExtractionError},
        {RunEnd::RenameFailed, 129, RunBox::None, 0, nullptr},
        {RunEnd::InstallerNotStarted, 129, RunBox::None, 0, nullptr},
        {RunEnd::DialogEndedEarly, 129, RunBox::None, 0, nullptr},
    };
    // A new end needs a row here too. The ASSERT also keeps the loop below from indexing past
    // kRunEndRows.
    ASSERT_EQ(kRunEndRowCount, std::size(rows)) << "every end is listed here";
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const auto& want = rows[i];
        const RunEndRow& row = RunEndRowOf(want.eEnd);
        // Reads the table by position, while RunEndRowOf above finds the row by its end; both must
        // lead to the same row.
        EXPECT_EQ(kRunEndRows[i].eEnd, want.eEnd) << "the table is in the vocabulary's order, row " << i;
        // 3010 is passed for each end, so a row that let the installer's code through by mistake
        // would show it.
        EXPECT_EQ(ExitCodeOf(want.eEnd, 3010), want.uExitCode) << i;
        EXPECT_EQ(row.eBox, want.eBox) << i;
        EXPECT_EQ(row.uTextId, want.uTextId) << i;
        if (want.pszText == nullptr)
            EXPECT_EQ(row.pszText, nullptr) << i;
        else
            EXPECT_STREQ(row.pszText, want.pszText) << i;
    }
}

TEST(RunEnd, OnlyTheInstallersEndPassesItsCodeOn)
{
    // The installer's code passes unchanged even when it equals an own code, as 1602 does, or has
    // its top bit set, as 0x80000005 has.
    for (unsigned uCode : {0u, 1u, 1602u, 3010u, 0x80000005u, 0xFFFFFFFFu})
        EXPECT_EQ(ExitCodeOf(RunEnd::InstallerDone, uCode), uCode);
    // own is what is declared and used what the table gives; used starts empty. Sets fit because
    // several ends share a code, 129 above all.
    std::set<unsigned> own(std::begin(kOwnExitCodes), std::end(kOwnExitCodes)), used;
    for (size_t i = 0; i < kRunEndRowCount; ++i)
    {
        if (kRunEndRows[i].eEnd == RunEnd::InstallerDone)
            continue;
        unsigned uCode = ExitCodeOf(kRunEndRows[i].eEnd, 3010);
        // The same end is asked with 3010 and with 0; equal answers show that the argument plays
        // no part.
        EXPECT_EQ(ExitCodeOf(kRunEndRows[i].eEnd, 0), uCode) << "an own end ignores the installer's code";
        EXPECT_EQ(own.count(uCode), 1u) << uCode << " is not one of the codes the README lists";
        used.insert(uCode);
    }
    // The loop shows that each used code is declared; this adds the other direction, so removing
    // the last end with a given code also means removing the code.
    EXPECT_EQ(used, own) << "a listed code that no end gives";
}

TEST(RunEnd, DialogOutcomesToEnds)
{
    // Row by row as the README's exit-code table gives them; 1602 is what deployment tools read as cancelled.
    const struct
    {
        SequenceOutcome outcome;
        // Matters for InstallerFinished alone; the other outcomes have a code of their own.
        unsigned uInstallerCode;
        unsigned uExpected;
    } rows[] = {
        {SequenceOutcome::InstallerFinished, 3010, 3010},
        {SequenceOutcome::InstallerFinished, 0, 0},
        {SequenceOutcome::InstallerFinished, 0x80000005u, 0x80000005u},
        {SequenceOutcome::Cancelled, 0, 1602},
        {SequenceOutcome::PayloadDamaged, 0, 130},
        {SequenceOutcome::RenameFailed, 0, 129},
        {SequenceOutcome::InstallerNotRun, 0, 129},
    };
    // The first argument says that the sequence ran to an outcome, the last that the user
    // cancelled.
    for (const auto& row : rows)
        EXPECT_EQ(ExitCodeOf(RunEndAfterDialog(true, row.outcome, false), row.uInstallerCode), row.uExpected)
            << int(row.outcome);
    // After the sequence its outcome stands, a cancel or not; before it the user's cancel is 1602, anything
    // else an installer never started.
    EXPECT_EQ(ExitCodeOf(RunEndAfterDialog(true, SequenceOutcome::InstallerFinished, false), 3010), 3010u);
    EXPECT_EQ(ExitCodeOf(RunEndAfterDialog(true, SequenceOutcome::Cancelled, true), 0), 1602u);
    // The outcome wins over the cancel flag: the installer did finish with 0, so 0 is reported and
    // not 1602.
    EXPECT_EQ(ExitCodeOf(RunEndAfterDialog(true, SequenceOutcome::InstallerFinished, true), 0), 0u)
        << "a cancel too late to stop the installer does not hide its code";
    // With false first, the outcome is not looked at: InstallerFinished is passed in both calls,
    // yet the results are 1602 with a cancel and 129 without.
    EXPECT_EQ(ExitCodeOf(RunEndAfterDialog(false, SequenceOutcome::InstallerFinished, true), 0), 1602u);
    EXPECT_EQ(ExitCodeOf(RunEndAfterDialog(false, SequenceOutcome::InstallerFinished, false), 0), 129u);

    // The extraction-error box tells of a damaged payload, except in silent mode.
    auto showsBox = [](SequenceOutcome outcome, int nMode)
    { return RunEndShowsBox(RunEndAfterDialog(true, outcome, false), nMode); };
    EXPECT_TRUE(showsBox(SequenceOutcome::PayloadDamaged, 0));
    EXPECT_TRUE(showsBox(SequenceOutcome::PayloadDamaged, 2));
    // Mode 1 is the silent one. Its row is ErrorUnlessSilent, so modes 0 and 2 show the box and 1
    // does not.
    EXPECT_FALSE(showsBox(SequenceOutcome::PayloadDamaged, 1));
    // Rows with RunBox::None show nothing in any mode, and 0 is the mode most likely to reveal a
    // mistake.
    EXPECT_FALSE(showsBox(SequenceOutcome::Cancelled, 0));
    EXPECT_FALSE(showsBox(SequenceOutcome::RenameFailed, 0));
    EXPECT_STREQ(RunEndRowOf(RunEndAfterDialog(true, SequenceOutcome::PayloadDamaged, false)).pszText,
                 kExtractionError);
}

TEST(ExitCodes, OwnCodesAreDistinctAndNeverSuccess)
{
    std::set<unsigned> codes(std::begin(kOwnExitCodes), std::end(kOwnExitCodes));
    // A set drops duplicates, so equal sizes mean that no code is declared twice.
    EXPECT_EQ(codes.size(), std::size(kOwnExitCodes));
    EXPECT_EQ(codes.count(0u), 0u) << "no stop may read as an installation that succeeded";
    EXPECT_EQ(codes.count(3010u), 0u) << "3010 reads as installed, reboot pending";
    // The refusals and the cancel carry the codes installers are read by.
    EXPECT_EQ(kExitSystemRefused, 1150u);
    EXPECT_EQ(kExitCancelled, 1602u);
}

// Keeps the README and kOwnExitCodes in step: adding or removing a code in one of them fails here
// until the other follows.
TEST(ExitCodes, ReadmeTableListsEveryCode)
{
    std::ifstream readme(ZN_README_PATH);
    ASSERT_TRUE(readme) << ZN_README_PATH;
    std::string line;
    bool bInTable = false;
    std::set<std::string> listed;
    // Takes the first cell of a table row if it is a single word: "| 129 | ..." gives "129". A
    // first cell with a blank in it is not matched and would go missing from the set.
    const std::regex row(R"(^\| (\S+) \|)");
    while (std::getline(readme, line))
    {
        // A second-level heading switches the table on or off. "###" does not begin with "## ", so
        // a subheading leaves the state alone. The heading must match to the last character, or no
        // row is collected and the comparison at the end fails.
        if (line.rfind("## ", 0) == 0)
            bInTable = line == "## Exit codes";
        std::smatch match;
        // The column heading "code" and the "---" line beneath it look like rows and are left out.
        if (bInTable && std::regex_search(line, match, row) && match[1] != "code" && match[1] != "---")
        {
            // insert reports false for a value already there, which shows a code listed in two
            // rows.
            EXPECT_TRUE(listed.insert(match[1]).second) << "listed twice: " << match[1];
        }
    }
    // These two rows stand for the installer's own results, so they are not in kOwnExitCodes.
    std::set<std::string> expected = {"0", "other"};
    for (unsigned uCode : kOwnExitCodes)
        expected.insert(std::to_string(uCode));
    EXPECT_EQ(listed, expected);
}
} // namespace
