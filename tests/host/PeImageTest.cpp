/*
 * Checks ParsePeLayout on PE files built in memory. MakePe writes just the header fields the tests
 * need, SetCertTable adds a certificate table entry, and the tests then damage or move parts of a
 * good file. A null result means the layout was accepted; otherwise the result is a text with the
 * reason, which the overlap tests search for the byte range concerned.
 */
#include "PeImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Writes the low byte first, as PE files store numbers: 0x20b becomes 0B 02. Neither this nor
// Put32 checks that the position lies inside the vector.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A minimal PE file: headers up to 0x200, then sections laid out as given (raw offset, raw size).
std::vector<uint8_t> MakePe(bool b64, std::vector<std::pair<uint32_t, uint32_t>> sections, size_t cbFile)
{
    std::vector<uint8_t> file(cbFile, 0);
    file[0] = 'M';
    file[1] = 'Z';
    const uint32_t pe = 0x80;
    // Offset 60 of the DOS header holds the position of the PE header.
    Put32(file, 60, pe);
    memcpy(&file[pe], "PE\0\0", 4);
    // The fixed part of the optional header is 112 bytes in the 64-bit format and 96 in the 32-bit
    // one; 16 data directories of 8 bytes add 128.
    const uint16_t cbOptional = b64 ? 240 : 224;
    Put16(file, pe + 4 + 2, uint16_t(sections.size()));
    Put16(file, pe + 4 + 16, cbOptional);
    size_t optional = pe + 24;
    Put16(file, optional, b64 ? 0x20b : 0x10b);
    Put32(file, optional + 60, 0x200); // SizeOfHeaders
    Put32(file, optional + (b64 ? 108 : 92), 16);
    // The section table follows the optional header. For 64-bit it starts at 0x188, so three
    // entries of 40 bytes end exactly at 0x200, where section data may begin; a fourth would run
    // into it.
    size_t table = optional + cbOptional;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // The pair holds offset then size, while the section header has the size at 16 and the
        // offset at 20.
        Put32(file, table + 40 * i + 16, sections[i].second);
        Put32(file, table + 40 * i + 20, sections[i].first);
    }
    return file;
}

// The certificate table is data directory 4, hence 4 * 8 bytes past the first. Its address is a
// file offset, unlike that of the other directories. The 0x80 must match the PE header position in
// MakePe.
void SetCertTable(std::vector<uint8_t>& file, bool b64, uint32_t offset, uint32_t size)
{
    size_t dirs = 0x80 + 24 + (b64 ? 112 : 96);
    Put32(file, dirs + 8 * 4, offset);
    Put32(file, dirs + 8 * 4 + 4, size);
}

TEST(PeLayout, FindsTheEndOfTheLastSectionInBothFormats)
{
    for (bool b64 : {false, true})
    {
        // Sections out of order and one without raw data: the end is the furthest raw data.
        auto file = MakePe(b64, {{0x600, 0x200}, {0x200, 0x400}, {0, 0}}, 0x800);
        PeLayout layout;
        ASSERT_EQ(ParsePeLayout(file.data(), file.size(), &layout), nullptr);
        EXPECT_EQ(layout.qwImageEnd, 0x800u);
        EXPECT_EQ(layout.bIs64Bit, b64);
        EXPECT_EQ(layout.dwCertTableSize, 0u);

        // The table starts right at the end of the 0x800-byte file, so none of it is present; the
        // layout is still accepted and reports the entry as written.
        SetCertTable(file, b64, 0x800, 0x100);
        ASSERT_EQ(ParsePeLayout(file.data(), file.size(), &layout), nullptr);
        EXPECT_EQ(layout.dwCertTableOffset, 0x800u);
        EXPECT_EQ(layout.dwCertTableSize, 0x100u);
    }
}

TEST(PeLayout, RefusesWhatIsNotAWholeImage)
{
    // The section ends at 0x600, exactly the file size, so each copy below is refused for its own
    // change.
    auto good = MakePe(false, {{0x200, 0x400}}, 0x600);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"too short", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    auto noMz = good;
    noMz[0] = 'X';
    cases.push_back({"no MZ", noMz});
    auto badLfanew = good;
    // So close to the 32-bit limit that adding the 24 bytes before the optional header would wrap
    // round to 8 in 32-bit arithmetic.
    Put32(badLfanew, 60, 0xFFFFFFF0u);
    cases.push_back({"PE header outside the file", badLfanew});
    auto noPe = good;
    noPe[0x80] = 'X';
    cases.push_back({"no PE signature", noPe});
    auto badMagic = good;
    Put16(badMagic, 0x80 + 24, 0x107);
    cases.push_back({"unknown magic", badMagic});
    // One byte short of the 0x600 the section needs.
    cases.push_back({"truncated last section", std::vector<uint8_t>(good.begin(), good.begin() + 0x5FF)});
    auto hugeSections = good;
    Put16(hugeSections, 0x80 + 6, 0xFFFF);
    cases.push_back({"section table past the end", hugeSections});
    // The stub header goes into bytes 32-40: PE headers starting at 0x20 (or ending inside those bytes) and a
    // section whose data lies there would be overwritten.
    for (uint32_t pe : {0x20u, 0x10u, 0x04u})
    {
        std::vector<uint8_t> moved(good.size(), 0);
        moved[0] = 'M';
        moved[1] = 'Z';
        std::copy(good.begin() + 0x80, good.begin() + 0x200, moved.begin() + pe);
        // Has to come after the copy: for all three positions offset 60 lies inside the moved
        // headers, and copying later would overwrite it.
        Put32(moved, 60, pe);
        std::copy(good.begin() + 0x200, good.end(), moved.begin() + 0x200);
        PeLayout layout;
        // Without the overlap the same headers are fine at 0x40.
        if (pe == 0x20)
        {
            auto at40 = moved;
            std::fill(at40.begin() + 0x20, at40.begin() + 0x200, 0);
            // 0x140 bytes are enough: signature, headers and the one section entry take 0x120.
            std::copy(good.begin() + 0x80, good.begin() + 0x1C0, at40.begin() + 0x40);
            Put32(at40, 60, 0x40);
            EXPECT_EQ(ParsePeLayout(at40.data(), at40.size(), &layout), nullptr);
        }
        const char* pszWhy = ParsePeLayout(moved.data(), moved.size(), &layout);
        ASSERT_NE(pszWhy, nullptr) << pe;
        // The reason must name the bytes, or a refusal for some other defect in the moved file
        // would pass as well.
        EXPECT_NE(strstr(pszWhy, "32-40"), nullptr) << pe << ": " << pszWhy;
    }
    // The second section covers bytes 0x24 to 0x33, that is 36 to 51, and so reaches into the
    // reserved range although the headers are fine.
    auto lowSection = MakePe(false, {{0x200, 0x400}, {0x24, 0x10}}, 0x600);
    PeLayout layout;
    const char* pszWhy = ParsePeLayout(lowSection.data(), lowSection.size(), &layout);
    ASSERT_NE(pszWhy, nullptr);
    EXPECT_NE(strstr(pszWhy, "32-40"), nullptr) << pszWhy;
    for (const Case& c : cases)
    {
        PeLayout layout;
        EXPECT_NE(ParsePeLayout(c.bytes.data(), c.bytes.size(), &layout), nullptr) << c.what;
    }
}
} // namespace
