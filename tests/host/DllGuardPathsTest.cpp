/*
 * Checks the list of guarded DLL names and the three paths built for each: the source, the target
 * with the process id in front of the name, and the shown path. The flag passed after the folder
 * decides whether source and target get the long-path prefix; the shown path goes without it. A
 * set of paths that does not fit is refused as a whole.
 */
#include "env/DllGuardPaths.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace
{
TEST(DllGuardPaths, NinetyFiveNamesInScanOrder)
{
    ASSERT_EQ(kGuardedDllCount, 95u);
    EXPECT_STREQ(kGuardedDlls[0], L"lpk.dll");
    EXPECT_STREQ(kGuardedDlls[30], L"dnsapi.DLL"); // spelled as listed: the warning shows the name as it is here
    EXPECT_STREQ(kGuardedDlls[85], L"uxtheme.dll");
    EXPECT_STREQ(kGuardedDlls[94], L"sxs.dll");
    // Compares each pair once, ignoring case, because Windows file names that differ only in case
    // name the same file. The names are narrowed since EXPECT_STRCASENE takes char strings.
    for (size_t i = 0; i < kGuardedDllCount; ++i)
        for (size_t j = i + 1; j < kGuardedDllCount; ++j)
            EXPECT_STRCASENE(std::string(kGuardedDlls[i], kGuardedDlls[i] + wcslen(kGuardedDlls[i])).c_str(),
                             std::string(kGuardedDlls[j], kGuardedDlls[j] + wcslen(kGuardedDlls[j])).c_str());
}

TEST(DllGuardPaths, LocalFolderGetsTheLongPathPrefix)
{
    GuardPaths paths;
    ASSERT_TRUE(BuildGuardPaths(L"C:\\Downloads\\", false, 77, L"uxtheme.dll", &paths));
    EXPECT_STREQ(paths.szSource, L"\\\\?\\C:\\Downloads\\uxtheme.dll");
    EXPECT_STREQ(paths.szTarget, L"\\\\?\\C:\\Downloads\\77_uxtheme.dll");
    EXPECT_STREQ(paths.szShown, L"C:\\Downloads\\uxtheme.dll");
}

TEST(DllGuardPaths, NetworkOrPrefixedFolderGetsNoFurtherPrefix)
{
    GuardPaths paths;
    // The largest 32-bit id shows that it is printed unsigned; as a signed number it would read
    // -1.
    ASSERT_TRUE(BuildGuardPaths(L"\\\\server\\share\\", true, 4294967295u, L"dwmapi.dll", &paths));
    EXPECT_STREQ(paths.szSource, L"\\\\server\\share\\dwmapi.dll");
    EXPECT_STREQ(paths.szTarget, L"\\\\server\\share\\4294967295_dwmapi.dll");
    EXPECT_STREQ(paths.szShown, L"\\\\server\\share\\dwmapi.dll");
}

TEST(DllGuardPaths, PathThatDoesNotFitIsRefused)
{
    GuardPaths paths;
    // 1011 characters of folder: the shown path (1011 + 11) fits in 1024, the prefixed source does not.
    std::wstring folder = L"C:\\" + std::wstring(1007, L'f') + L"\\";
    // The prefix brings the source to 4 + 1011 + 11 = 1026 characters.
    EXPECT_FALSE(BuildGuardPaths(folder.c_str(), false, 1, L"uxtheme.dll", &paths));
    // The target takes 1011 + 2 + 9 = 1022 characters, which fits with its zero; the six-digit id
    // below makes it 1011 + 7 + 11 = 1029.
    EXPECT_TRUE(BuildGuardPaths(folder.c_str(), true, 1, L"ole32.dll", &paths));
    // The target is the longest: the process id and the underscore.
    EXPECT_FALSE(BuildGuardPaths(folder.c_str(), true, 123456, L"uxtheme.dll", &paths));
}
} // namespace
