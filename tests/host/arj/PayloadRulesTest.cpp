// The stamp-time check of a payload against the bootstrapper's rules.
#include "ArjTestFolder.h"
#include "PayloadRules.h"

using PayloadRulesTest = ArjFolderTest;

namespace
{

// A stored member with its entry position on the file name, as archivers write it.
TestMember Member(const std::string& name, const std::string& content = "x")
{
    TestMember m = StoredMember(name, ToBytes(content));
    size_t n = name.find_last_of("/\\");
    m.entryPos = static_cast<int16_t>(n == std::string::npos ? 0 : n + 1);
    return m;
}

std::string Text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// "F:" for a fault, "W:" for a warning, each finding on a line of its own.
std::string Findings(const std::string& archive)
{
    std::string all;
    for (const PayloadFinding& f : CheckPayloadRules(archive.c_str()))
    {
        all += (f.bFault ? "F: " : "W: ") + f.text + "\n";
    }
    return all;
}

} // namespace

TEST_F(PayloadRulesTest, FindsWhatWouldStopOrSurpriseTheRun)
{
    const std::string longName(220, 'n');
    struct Case
    {
        const char* what;
        std::vector<TestMember> members;
        const char* expected; // a part of the findings; "" for none at all
    };
    const std::vector<Case> cases = {
        {"a good payload", {Member("setp.exe"), Member("bin/app.dll")}, ""},
        {"the installer in a folder, upper case", {Member("kit/SETP.EXE")}, ""},
        {"no installer", {Member("readme.txt")}, "F: setp.exe is missing"},
        {"the installer named by renames",
         {Member("s64.exe"), Member("s32.exe"),
          Member("mvlist.ini", "[RENAME_64]\r\ns64.exe=setp.exe\r\n[RENAME_32]\r\ns32.exe==setp.exe\r\n")},
         ""},
        {"the installer named for 64-bit Windows only",
         {Member("s64.exe"), Member("mvlist.ini", "[RENAME_64]\r\ns64.exe=setp.exe\r\n")},
         "W: setp.exe comes only from a rename of mvlist.ini for 64-bit Windows"},
        {"flattened folders collide",
         {Member("setp.exe"), Member("x86/foo.dll"), Member("x64/Foo.DLL")},
         "F: the payload: x86/foo.dll and the payload: x64/Foo.DLL both unpack to Foo.DLL"},
        {"a device name",
         {Member("setp.exe"), Member("drivers/CON.txt")},
         "F: the payload: drivers/CON.txt: the bootstrapper refuses"},
        {"a long path", {Member("setp.exe"), Member("docs/" + longName)}, "W: the payload: docs/nnn"},
        {"a rename of a missing file",
         {Member("setp.exe"),
          Member("mvlist.ini", "[RENAME_64]\r\nold.dll=new.dll\r\n==setp.exe=setup.exe\r\n")},
         "W: mvlist.ini [RENAME_64] renames old.dll, which the payload does not have\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string findings = Findings(Archive(BuildArchive(c.members)));
        if (*c.expected == '\0')
        {
            EXPECT_EQ(findings, "");
        }
        else
        {
            EXPECT_NE(findings.find(c.expected), std::string::npos) << findings;
        }
    }
}

// Nested archives are checked as the bootstrapper unpacks them: TorvDat.ARJ into a folder of its own, KM.ARJ
// and SETP.ARJ into the working folder (and only when KM.ARJ and TorvDat.ARJ are both there), BASE.ARJ
// always.
TEST_F(PayloadRulesTest, NestedArchivesFollowTheSameRules)
{
    Bytes km = BuildArchive({Member("km.dat"), Member("readme.txt")});
    Bytes torv = BuildArchive({Member("readme.txt"), Member("setp.exe")}); // both under TorvDat\ .
    Bytes setp = BuildArchive({Member("setp.exe")});
    std::vector<TestMember> outer = {Member("KM.ARJ", Text(km)), Member("TorvDat.ARJ", Text(torv)),
                                     Member("SETP.ARJ", Text(setp))};
    std::vector<PayloadFinding> found;
    std::vector<std::string> names;
    found = CheckPayloadRules(Archive(BuildArchive(outer), "chain.arj").c_str(), &names);
    EXPECT_TRUE(found.empty()) << Findings(PathOf("chain.arj"));
    EXPECT_NE(std::find(names.begin(), names.end(), "TorvDat\\readme.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "setp.exe"), names.end());

    // Without TorvDat.ARJ the installer that SETP.ARJ carries never arrives.
    std::string noTorv = Findings(Archive(BuildArchive({outer[0], outer[2]}), "notorv.arj"));
    EXPECT_NE(noTorv.find("F: setp.exe is missing"), std::string::npos) << noTorv;

    // BASE.ARJ: a member that collides with the top is left out (the top's stays) and the run goes on; a
    // damaged nested archive ends the run with 130.
    Bytes base = BuildArchive({Member("lib/readme.txt")});
    std::string clash = Findings(
        Archive(BuildArchive({Member("setp.exe"), Member("readme.txt"), Member("BASE.ARJ", Text(base))})));
    EXPECT_NE(clash.find("W: the payload: BASE.ARJ: lib/readme.txt unpacks to readme.txt, which the payload: "
                         "readme.txt already took"),
              std::string::npos)
        << clash;
    EXPECT_EQ(clash.find("F: "), std::string::npos) << clash;
    Bytes cut(base.begin(), base.end() - 4);
    std::string damaged =
        Findings(Archive(BuildArchive({Member("setp.exe"), Member("BASE.ARJ", Text(cut))})));
    EXPECT_NE(damaged.find("F: the payload: BASE.ARJ: the nested archive fails the test"), std::string::npos)
        << damaged;
    EXPECT_NE(damaged.find("(the run would end with 130)"), std::string::npos) << damaged;
    Bytes refused = BuildArchive({Member("NUL.txt")});
    std::string refusedName = Findings(
        Archive(BuildArchive({Member("setp.exe"), Member("BASE.ARJ", Text(refused))}), "refused.arj"));
    EXPECT_NE(refusedName.find("F: the payload: BASE.ARJ: the nested archive fails the test"),
              std::string::npos)
        << refusedName;
    EXPECT_EQ(refusedName.find("W: "), std::string::npos) << refusedName;
}
