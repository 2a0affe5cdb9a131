/*
 * Works out which files a payload archive would leave in the bootstrapper's working folder and
 * reports, as faults or warnings, what would go wrong on the way. One checker object carries the
 * state: a map from lower-case path to the archive member that supplies it. The payload's own
 * members fill the map first, then nested archives are looked up in it, extracted to scratch
 * files, tested and added to it. The rename list and the search for the installer come last,
 * because they need the finished map. Findings gather in the order they arise and can then be
 * printed and counted.
 */
#include "PayloadRules.h"

#include "ToolSupport.h"
#include "arj/ArjNamePart.h"
#include "arj/ArjReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace
{

constexpr size_t kMaxPath = 259; // MAX_PATH without its zero
constexpr size_t kNamePartLimit = 255;

std::string Lower(std::string s)
{
    for (char& c : s)
    {
        // tolower is undefined for negative values other than EOF, which a plain char above 0x7F
        // may be, hence the cast to unsigned char first.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string NamePartOf(const std::string& stored)
{
    // Both kinds of slash separate folders and the last one counts: "x64/foo.dll" gives "foo.dll",
    // and a name that ends in a slash gives an empty part.
    size_t n = stored.find_last_of("/\\");
    return n == std::string::npos ? stored : stored.substr(n + 1);
}

struct Member
{
    std::string stored;
    int32_t nNumber;
};

// Callback for ListArchiveMembers; pContext must point to a vector of Member. The number is kept
// because extraction asks for a member by number, not by name.
void CollectMember(void* pContext, int32_t nNumber, int, uint32_t, const char* pszName)
{
    static_cast<std::vector<Member>*>(pContext)->push_back({pszName, nNumber});
}

// Where a file of the working folder comes from.
struct Origin
{
    std::string archive; // the archive file to extract it from
    int32_t nNumber;
    std::string description; // "BASE.ARJ: x64/foo.dll"
    std::string path;        // its path in the working folder, as written
};

// Holds the state of one check. Entries in files that come from a nested archive name a scratch
// file as their archive, so the scratch files must live as long as the map is used.
class CPayloadChecker
{
public:
    std::vector<PayloadFinding> findings;
    std::map<std::string, Origin> files; // by lower-case path in the working folder
    std::vector<std::string> scratchFiles;
    std::vector<std::string> renamedTo64; // lower-case names that renames of mvlist.ini give payload files
    std::vector<std::string> renamedTo32;

    // Scratch files go only here and not after each use: mvlist.ini, for example, may have come
    // from a nested archive and is extracted from that scratch file near the end.
    ~CPayloadChecker()
    {
        for (const std::string& scratch : scratchFiles)
        {
            remove(scratch.c_str());
        }
    }

    void Fault(const std::string& text) { findings.push_back({true, text}); }
    // A nested archive that is there but cannot be unpacked whole ends the run as a damaged payload does.
    void Fault(bool bNested, const std::string& text)
    {
        findings.push_back({true, bNested ? text + " (the run would end with 130)" : text});
    }
    void Warn(const std::string& text) { findings.push_back({false, text}); }

    // The members of one archive as the bootstrapper unpacks them into prefix (a folder of the working
    // folder, "" for the top).
    void CheckArchive(const std::string& archive, const std::string& label, const std::string& prefix,
                      bool bNested = false)
    {
        std::vector<Member> members;
        int nWalkEnd = 0;
        int32_t nWalked = 0;
        // The count comes back in 16 bits and cannot express more than 32767 members, so the
        // number walked is taken separately in 32 bits and tested against that limit.
        int16_t nCount = ListArchiveMembers(archive.c_str(), CollectMember, &members, &nWalkEnd, &nWalked);
        if (nCount < 0 || nCount == kArjCannotOpen || nWalked > 32767)
        {
            Fault(bNested, label + " is no usable archive");
            return;
        }
        // A bad end is a fault but does not stop the check: the members listed before it are still
        // examined and entered.
        if (nWalkEnd != 0)
        {
            Fault(bNested, label + " does not end with its end-of-archive header (" +
                               DescribeArchiveResult(nWalkEnd) + ")");
        }
        for (const Member& member : members)
        {
            std::string part = NamePartOf(member.stored);
            std::string what = label + ": " + EscapeName(member.stored.c_str());
            // A member refused here or by the next test never enters the map, so later lookups
            // treat its file as absent.
            if (part.size() > kNamePartLimit)
            {
                Fault(bNested, what + ": the name is longer than the " + std::to_string(kNamePartLimit) +
                                   " characters the bootstrapper takes");
                continue;
            }
            if (!IsSafeNamePart(part.c_str()))
            {
                Fault(bNested, what + ": the bootstrapper refuses this name");
                continue;
            }
            std::string path = prefix + part;
            // Only a warning, since the real folder length depends on the user; the member is
            // still entered. A prefix such as "TorvDat\\" counts towards the length.
            if (kTypicalWorkingFolderLength + path.size() > kMaxPath)
            {
                Warn(what + ": in a typical working folder its path has " +
                     std::to_string(kTypicalWorkingFolderLength + path.size()) + " characters, more than " +
                     std::to_string(kMaxPath) + " (a long user name makes it fail)");
            }
            // insert keeps an entry that is already there, so the first file to claim a path
            // stays. "x64/foo.dll" and "x86/FOO.DLL" share the key "foo.dll": a fault when the
            // second is in the payload itself, a warning when it is in a nested archive.
            auto inserted = files.insert({Lower(path), {archive, member.nNumber, what, path}});
            if (!inserted.second && !bNested)
            {
                Fault(inserted.first->second.description + " and " + what + " both unpack to " +
                      EscapeName(path.c_str()) + " (folders are flattened; the run would end with 130)");
            }
            else if (!inserted.second)
            {
                Warn(what + " unpacks to " + EscapeName(path.c_str()) + ", which " +
                     inserted.first->second.description +
                     " already took: that one stays, this one is left out");
            }
        }
    }

    // Extracts a file of the working folder into a scratch file; empty when it cannot.
    std::string Extract(const Origin& origin)
    {
        std::string scratch;
        if (!CreateScratchFile(&scratch))
        {
            return "";
        }
        // Recorded before the extraction, so that the destructor also removes the file of an
        // extraction that fails.
        scratchFiles.push_back(scratch);
        // Room for a name of 255 characters and its zero.
        char szName[256] = "";
        if (ExtractArchiveMember(origin.archive.c_str(), origin.nNumber, scratch.c_str(), szName) != 0)
        {
            return "";
        }
        return scratch;
    }

    // Ignores case, but the folder separator must be a backslash, as in the prefixes that build
    // the keys. The result points into the map and is null for an unknown path.
    const Origin* Find(const std::string& path) const
    {
        auto it = files.find(Lower(path));
        return it == files.end() ? nullptr : &it->second;
    }

    // An archive that is absent yields no finding. One that fails its test adds nothing to the
    // map, so files it would have brought count as missing in later checks.
    void CheckNested(const char* pszName, const std::string& prefix)
    {
        const Origin* pOrigin = Find(pszName);
        if (pOrigin == nullptr)
        {
            return;
        }
        Origin origin = *pOrigin; // CheckArchive adds to the map
        std::string scratch = Extract(origin);
        ArchiveTest test;
        // When the extraction has failed, TestArchive is not called and test holds no result,
        // which is why the message describes it only for a scratch file that exists.
        if (scratch.empty() || !TestArchive(scratch.c_str(), &test))
        {
            Fault(true, origin.description + ": the nested archive fails the test" +
                            (scratch.empty() ? std::string() : " (" + DescribeArchiveTest(test) + ")"));
            return;
        }
        CheckArchive(scratch, origin.description, prefix, true);
    }

    // Renames of mvlist.ini whose source the payload does not have.
    void CheckRenameList()
    {
        // Has to run after the nested archives are entered, since both mvlist.ini and the files it
        // renames may come from them.
        const Origin* pOrigin = Find("mvlist.ini");
        if (pOrigin == nullptr)
        {
            return;
        }
        std::string scratch = Extract(*pOrigin);
        FILE* pFile = scratch.empty() ? nullptr : fopen(scratch.c_str(), "rb");
        if (pFile == nullptr)
        {
            Warn("mvlist.ini cannot be read");
            return;
        }
        std::string section;
        char szLine[1024];
        while (fgets(szLine, sizeof szLine, pFile) != nullptr)
        {
            std::string line = szLine;
            // The file is opened in binary mode, so a CR stays in front of the LF and both have to
            // be stripped.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            {
                line.pop_back();
            }
            if (!line.empty() && line[0] == '[')
            {
                // For "[RENAME_64]" the bracket is found at 10, so 9 characters from position 1
                // are taken. Without a closing bracket the rest of the line is the name.
                section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                             : line.find(']') - 1);
                continue;
            }
            // The comparison ignores case, while section keeps its spelling for the warning text.
            std::string upper = section;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            if (upper != "RENAME_64" && upper != "RENAME_32")
            {
                continue;
            }
            // The first piece between "=" characters, empty pieces dropped, is the file renamed.
            size_t nStart = line.find_first_not_of('=');
            // Skips empty lines, comments, lines of nothing but "=" and lines with no "=" after
            // the first piece.
            if (line.empty() || line[0] == ';' || nStart == std::string::npos ||
                line.find('=', nStart) == std::string::npos)
            {
                continue;
            }
            // In "=a/b.dll==c.dll" the source starts at 1 and ends at 8, giving "a/b.dll", and the
            // target starts at 10.
            size_t nSourceEnd = line.find('=', nStart);
            std::string source = line.substr(nStart, nSourceEnd - nStart);
            // The map's keys use backslashes, so a source written with "/" would otherwise not be
            // found.
            std::replace(source.begin(), source.end(), '/', '\\');
            if (Find(source) == nullptr)
            {
                Warn("mvlist.ini [" + section + "] renames " + EscapeName(source.c_str()) +
                     ", which the payload does not have");
            }
            else
            {
                // Targets are noted only when the source exists, because a rename of an absent
                // file supplies nothing. A line without a second piece notes an empty name, which
                // matches no file.
                size_t nTarget = line.find_first_not_of('=', nSourceEnd);
                std::string target = nTarget == std::string::npos
                                         ? ""
                                         : line.substr(nTarget, line.find('=', nTarget) - nTarget);
                (upper == "RENAME_64" ? renamedTo64 : renamedTo32).push_back(Lower(target));
            }
        }
        fclose(pFile);
    }
};

} // namespace

// pNames may be null when the caller wants only the findings.
std::vector<PayloadFinding> CheckPayloadRules(const char* pszArchive, std::vector<std::string>* pNames)
{
    CPayloadChecker checker;
    // The top archive must come first: the lookups below search what it has put into the map.
    checker.CheckArchive(pszArchive, "the payload", "");
    // The nested archives, in the order the bootstrapper unpacks them: KM.ARJ, TorvDat.ARJ (into the folder
    // TorvDat) and SETP.ARJ only when both of the first two are there; BASE.ARJ whenever it is.
    if (checker.Find("KM.ARJ") != nullptr && checker.Find("TorvDat.ARJ") != nullptr)
    {
        checker.CheckNested("KM.ARJ", "");
        checker.CheckNested("TorvDat.ARJ", "TorvDat\\");
        // Looked up only now, so a SETP.ARJ that came out of one of the two archives before it is
        // found as well.
        checker.CheckNested("SETP.ARJ", "");
    }
    checker.CheckNested("BASE.ARJ", "");
    checker.CheckRenameList();
    // The installer may also get its name from a rename, on 64-bit and 32-bit Windows alike.
    auto renamed = [](const std::vector<std::string>& to)
    { return std::find(to.begin(), to.end(), "setp.exe") != to.end(); };
    bool bRenamed64 = renamed(checker.renamedTo64);
    bool bRenamed32 = renamed(checker.renamedTo32);
    // Three outcomes when no member unpacks as setp.exe: no rename supplies it, a fault; a rename
    // for one Windows width only, a warning; renames for both, no finding.
    if (checker.Find("setp.exe") == nullptr && !bRenamed64 && !bRenamed32)
    {
        checker.Fault(
            "setp.exe is missing: the bootstrapper has no installer to start (the run would end with "
            "129)");
    }
    else if (checker.Find("setp.exe") == nullptr && bRenamed64 != bRenamed32)
    {
        checker.Warn(std::string("setp.exe comes only from a rename of mvlist.ini for ") +
                     (bRenamed64 ? "64-bit" : "32-bit") +
                     " Windows; on the other the run would end with 129");
    }
    if (pNames != nullptr)
    {
        // Earlier contents are dropped. The paths come in the order of their lower-case keys but
        // in their stored spelling, and renames of mvlist.ini are not applied to them.
        pNames->clear();
        for (const auto& file : checker.files)
        {
            pNames->push_back(file.second.path);
        }
    }
    return checker.findings;
}

// Prints each finding to stderr but returns the number of faults alone, so a payload with only
// warnings gives 0.
int ReportPayloadFindings(const char* pszTool, const std::vector<PayloadFinding>& findings)
{
    int nFaults = 0;
    for (const PayloadFinding& finding : findings)
    {
        fprintf(stderr, "%s: %s: %s\n", pszTool, finding.bFault ? "fault" : "warning", finding.text.c_str());
        nFaults += finding.bFault ? 1 : 0;
    }
    return nFaults;
}
