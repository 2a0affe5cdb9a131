/*
 * Checks the bounded copy, append and format calls in narrow and wide form, then two helpers for
 * ANSI conversion and final path names. Capacities count the terminating zero, so a buffer of n
 * holds n - 1 characters. Text that is too long is cut to that and reported with an error code,
 * while a bad capacity stores no text at all; the tests therefore check both the result and what
 * the buffer holds afterwards.
 */
#include "env/AnsiText.h"
#include "env/BoundedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
constexpr HRESULT kOk = 0;

TEST(BoundedText, CopyStoresWhatFitsAndReportsTheCut)
{
    std::string text(300, 'x');
    char buffer[260];
    EXPECT_EQ(StringCchCopyA(buffer, sizeof(buffer), text.c_str()), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(strlen(buffer), 259u);

    EXPECT_EQ(StringCchCopyA(buffer, 4, "abc"), kOk); // exactly capacity - 1 characters fit
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(StringCchCopyA(buffer, 4, "abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "abc");
    // Capacity 1 has room for the terminating zero alone, so the result is an empty string and the
    // cut is still reported.
    EXPECT_EQ(StringCchCopyA(buffer, 1, "a"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "");
}

TEST(BoundedText, BadCapacities)
{
    char buffer[8] = "keep";
    EXPECT_EQ(StringCchCopyA(buffer, 0, "a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, "keep"); // capacity 0: nothing may be written
    // The cast makes the addition run in size_t, so the value really is one past the limit.
    EXPECT_EQ(StringCchCopyA(buffer, size_t(STRSAFE_MAX_CCH) + 1, "a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, ""); // copy and format clear the first character

    strcpy(buffer, "keep");
    // Append differs from copy and format here: on a bad capacity the text already in the buffer
    // must survive.
    EXPECT_EQ(StringCchCatA(buffer, size_t(STRSAFE_MAX_CCH) + 1, "a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, "keep"); // append writes nothing
    EXPECT_EQ(StringCchPrintfA(buffer, size_t(STRSAFE_MAX_CCH) + 1, "%d", 1), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, "");
}

TEST(BoundedText, Append)
{
    char buffer[8] = "ab";
    EXPECT_EQ(StringCchCatA(buffer, sizeof(buffer), "cd"), kOk);
    EXPECT_STREQ(buffer, "abcd");
    // Four characters are in place and seven fit, so "efg" is added and "h" is lost.
    EXPECT_EQ(StringCchCatA(buffer, sizeof(buffer), "efgh"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "abcdefg");

    // With no zero within its capacity the target has no end to append at, so the call is refused.
    // The bytes are compared with memcmp because the array is not a string.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(StringCchCatA(unterminated, sizeof(unterminated), "x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(memcmp(unterminated, "abcd", 4), 0);
}

TEST(BoundedText, Printf)
{
    char buffer[10];
    EXPECT_EQ(StringCchPrintfA(buffer, sizeof(buffer), "ZN%02d", 7), kOk);
    EXPECT_STREQ(buffer, "ZN07");
    // The full text "abcdef-12345" has twelve characters; the first nine fit beside the zero.
    EXPECT_EQ(StringCchPrintfA(buffer, sizeof(buffer), "%s-%d", "abcdef", 12345),
              STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buffer, "abcdef-12");
}

TEST(BoundedText, WideFormsFollowTheSameRules)
{
    // Wide capacities count characters, not bytes, so 6 is passed where the narrow tests pass
    // sizeof.
    wchar_t buffer[6];
    EXPECT_EQ(StringCchCopyW(buffer, 6, L"abcdefgh"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(buffer), L"abcde");
    EXPECT_EQ(StringCchCopyW(buffer, 6, L"ab"), kOk);
    // "ab" leaves room for three more characters, so "cde" is stored and "f" is cut.
    EXPECT_EQ(StringCchCatW(buffer, 6, L"cdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(buffer), L"abcde");

    wchar_t path[32];
    EXPECT_EQ(StringCchPrintfW(path, 32, L"%s%u_%s", L"C:\\D\\", 77u, L"uxtheme.dll"), kOk);
    EXPECT_EQ(std::wstring(path), L"C:\\D\\77_uxtheme.dll");
    // A cut wide format still stores the part that fits.
    EXPECT_EQ(StringCchPrintfW(buffer, 6, L"%s%d", L"abc", 12345), STRSAFE_E_INSUFFICIENT_BUFFER);
    // "abc12345" is cut after five characters, in the middle of the number.
    EXPECT_EQ(std::wstring(buffer), L"abc12");
}

TEST(BoundedText, WideTemplatesReadTextTheWindowsWay)
{
    // %s and %c take wide text in a wide template; %hs, %S, %hc and %C narrow text; %I64 a 64-bit number.
    wchar_t buffer[128];
    // In %5.2s the precision takes "ab" from "abc" and the width pads it with three blanks on the
    // left. The %I64u value needs more than 32 bits, so reading it as a 32-bit number would print
    // something else.
    EXPECT_EQ(StringCchPrintfW(buffer, 128, L"[%s|%ls|%ws|%hs|%S|%c|%C|%hc|%5.2s|%%s|%I64u|%I32d]", L"wide",
                               L"l", L"w", "narrow", "upper", L'x', 'y', 'z', L"abc", 12345678901ULL, -5),
              kOk);
    EXPECT_EQ(std::wstring(buffer), L"[wide|l|w|narrow|upper|x|y|z|   ab|%s|12345678901|-5]");
}

// An exact conversion must not ask UTF-8 for flags that make WideCharToMultiByte fail outright there.
TEST(AnsiText, ExactConversionFlagsPerCodePage)
{
    // WideCharToMultiByte also fails for UTF-8 and UTF-7 when asked to report a used default
    // character, hence false in both rows.
    struct Case
    {
        uint32_t codePage;
        uint32_t dwFlags;
        bool bReportDefaultUsed;
    } const cases[] = {
        {1252, 0x400, true},  // legacy: no best-fit, replacements reported
        {932, 0x400, true},   //
        {65001, 0x80, false}, // UTF-8: no default char exists; a lone surrogate is rejected
        {65000, 0, false},    // UTF-7 takes no flags at all
    };
    for (const Case& c : cases)
    {
        AnsiConversionFlags flags = ExactAnsiConversionFlags(c.codePage);
        EXPECT_EQ(flags.dwFlags, c.dwFlags) << c.codePage;
        EXPECT_EQ(flags.bReportDefaultUsed, c.bReportDefaultUsed) << c.codePage;
    }
}
// The long-path prefix is removed, and its UNC form turns back into the two leading backslashes of
// a share; a path without the prefix comes out unchanged.
TEST(AnsiText, PlainPathFromFinal)
{
    struct Case
    {
        const wchar_t* pwszFinal;
        const wchar_t* pwszPlain;
    } const cases[] = {
        {L"\\\\?\\C:\\Users\\a\\Temp\\ZN0001.ins", L"C:\\Users\\a\\Temp\\ZN0001.ins"},
        {L"\\\\?\\UNC\\server\\share\\ZN0001.ins", L"\\\\server\\share\\ZN0001.ins"},
        {L"C:\\plain", L"C:\\plain"},
        {L"\\\\server\\share", L"\\\\server\\share"},
    };
    for (const Case& c : cases)
    {
        wchar_t out[64];
        ASSERT_TRUE(PlainPathFromFinal(c.pwszFinal, out, 64));
        EXPECT_EQ(std::wstring(out), c.pwszPlain);
    }
    // The plain form "\\server\share" needs 14 characters and a zero, far more than the 8 given.
    wchar_t small[8];
    EXPECT_FALSE(PlainPathFromFinal(L"\\\\?\\UNC\\server\\share", small, 8)) << "a cut path is refused";
}
} // namespace
