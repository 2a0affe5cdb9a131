// Payload staging and the free-space check against Wine's real file system.
#include "WinTestSupport.h"
#include "app/PayloadStaging.h"
#include "app/WorkFolder.h"
#include "env/StubHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wintest;

namespace
{
// The small volume that the test environment maps to drive S: when it may mount one.
bool SmallVolumeAvailable()
{
    return GetDriveTypeA("S:\\") != DRIVE_NO_ROOT_DIR;
}

// A file opened as start-up holds its own executable: shared for reading only.
class OpenedFile
{
public:
    explicit OpenedFile(const std::string& path)
        : m_h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~OpenedFile()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

// Reads a dialog template resource field by field; reads past its end yield zeros and are remembered.
class TemplateReader
{
public:
    TemplateReader(const BYTE* pb, DWORD cb) : m_pb(pb), m_cb(cb) {}
    unsigned Byte() { return m_at < m_cb ? m_pb[m_at++] : (m_at++, 0u); }
    unsigned Word()
    {
        unsigned uLow = Byte(); // read in order: the operands of | may be evaluated either way
        return uLow | Byte() << 8;
    }
    DWORD Dword()
    {
        DWORD dwLow = Word();
        return dwLow | DWORD(Word()) << 16;
    }
    std::vector<int> Rect()
    {
        std::vector<int> rect;
        for (int i = 0; i < 4; ++i)
            rect.push_back(short(Word()));
        return rect;
    }
    // A name, or an ordinal as "#n"; an empty name for a zero first word.
    std::wstring NameOrOrdinal()
    {
        unsigned w = Word();
        if (w == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        std::wstring name;
        for (; w != 0 && m_at <= m_cb; w = Word())
            name += wchar_t(w);
        return name;
    }
    void AlignToDword() { m_at = (m_at + 3) & ~DWORD(3); }
    bool WithinResource() const { return m_at <= m_cb; }

private:
    const BYTE* m_pb;
    DWORD m_cb;
    DWORD m_at = 0;
};

// An "executable" of the given image size with a stub header pointing at the payload appended to it.
std::string MakeStampedFile(const std::string& payload, size_t cbImage, int nMode)
{
    std::string file = PatternBytes(cbImage, 7);
    StubHeader header = {uint32_t(cbImage), uint32_t(payload.size()), nMode};
    EncodeStubHeader(header, reinterpret_cast<uint8_t*>(&file[kStubHeaderOffset]));
    return file + payload;
}

TEST(ReadStubHeader, ReadsTheThreeFields)
{
    ScratchFolder folder;
    std::string exe = folder.Path() + "stamped.exe";
    WriteFile(exe, MakeStampedFile("payload", 1000, 0xFE));
    int nMode = 0, nOffset = 0, nSize = 0;
    ASSERT_TRUE(ReadStubHeader(OpenedFile(exe).Get(), &nMode, &nOffset, &nSize));
    EXPECT_EQ(nOffset, 1000);
    EXPECT_EQ(nSize, 7);
    EXPECT_EQ(nMode, -2); // the mode byte is sign-extended

    std::string tiny = folder.Path() + "tiny.exe";
    WriteFile(tiny, "MZ too short for a header");
    EXPECT_FALSE(ReadStubHeader(OpenedFile(tiny).Get(), &nMode, &nOffset, &nSize));
    EXPECT_FALSE(ReadStubHeader(OpenedFile(folder.Path() + "missing.exe").Get(), &nMode, &nOffset, &nSize));
    EXPECT_FALSE(ReadStubHeader(nullptr, &nMode, &nOffset, &nSize));
}

TEST(PinOwnImage, HoldsTheRunningImageAndTellsItFromAnyOtherFile)
{
    char szExe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, szExe, MAX_PATH), 0u);
    HANDLE hImage = INVALID_HANDLE_VALUE;
    ASSERT_EQ(PinOwnImage(&hImage), ImagePinResult::Pinned);
    EXPECT_TRUE(IsFileOfModule(hImage, GetModuleHandleA(nullptr)));

    // While pinned the file can be read, but neither renamed nor opened for writing.
    ScratchFolder folder;
    EXPECT_FALSE(MoveFileExA(szExe, (folder.Path() + "moved.exe").c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE hWriter = CreateFileA(szExe, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(hWriter, INVALID_HANDLE_VALUE);
    if (hWriter != INVALID_HANDLE_VALUE)
        CloseHandle(hWriter);
    EXPECT_NE(OpenedFile(szExe).Get(), INVALID_HANDLE_VALUE);

    // A byte-identical copy is another file, and so is the image of another module.
    std::string copy = folder.Path() + "copy.exe";
    ASSERT_TRUE(CopyFileA(szExe, copy.c_str(), FALSE));
    EXPECT_FALSE(IsFileOfModule(OpenedFile(copy).Get(), GetModuleHandleA(nullptr)));
    EXPECT_FALSE(IsFileOfModule(hImage, GetModuleHandleA("kernel32.dll")));
    EXPECT_FALSE(IsFileOfModule(INVALID_HANDLE_VALUE, GetModuleHandleA(nullptr)));

    // The fallback by the mapped files' names tells them apart the same way.
    EXPECT_TRUE(IsFileOfModuleByName(hImage, GetModuleHandleA(nullptr)));
    EXPECT_FALSE(IsFileOfModuleByName(OpenedFile(copy).Get(), GetModuleHandleA(nullptr)));
    EXPECT_FALSE(IsFileOfModuleByName(hImage, GetModuleHandleA("kernel32.dll")));
    CloseHandle(hImage);
}

TEST(CopyPayload, StagesAByteIdenticalCopy)
{
    // Empty, exactly one chunk, chunks plus a tail, and a payload that ends at the very end of the file.
    const size_t cbChunk = kPayloadCopyChunk;
    for (size_t cbPayload : {size_t(0), size_t(3), cbChunk - 1, cbChunk, 3 * cbChunk + 3, size_t(100000)})
    {
        ScratchFolder folder;
        std::string payload = PatternBytes(cbPayload, unsigned(cbPayload));
        std::string exe = folder.Path() + "stamped.exe";
        WriteFile(exe, MakeStampedFile(payload, 5000, 0));
        EXPECT_EQ(CopyPayloadToFolder(OpenedFile(exe).Get(), folder.Path().c_str(), 5000, int(cbPayload)),
                  PayloadCopyResult::Copied);
        std::string staged;
        ASSERT_TRUE(ReadFile(folder.Path() + "zndata.arj", &staged)) << cbPayload;
        EXPECT_TRUE(staged == payload) << cbPayload;
    }
}

TEST(CopyPayload, RefusesAFileShorterThanItsHeaderSays)
{
    ScratchFolder folder;
    std::string exe = folder.Path() + "stamped.exe";
    WriteFile(exe, MakeStampedFile("12345", 5000, 0));
    struct
    {
        int nOffset, nSize;
    } cases[] = {{5000, 6}, {-1, 5}, {5000, -1}, {0x7FFFFFFF, 0x7FFFFFFF}};
    OpenedFile opened(exe);
    for (auto c : cases)
    {
        EXPECT_EQ(CopyPayloadToFolder(opened.Get(), folder.Path().c_str(), c.nOffset, c.nSize),
                  PayloadCopyResult::FileTooShort);
        EXPECT_FALSE(Exists(folder.Path() + "zndata.arj")) << "nothing may be written before the check";
    }
}

TEST(CopyPayload, FailsWhenTheTargetCannotBeMadeOrWritten)
{
    ScratchFolder folder;
    std::string payload = PatternBytes(1 << 20, 3);
    std::string exe = folder.Path() + "stamped.exe";
    WriteFile(exe, MakeStampedFile(payload, 5000, 0));
    OpenedFile opened(exe);
    EXPECT_EQ(
        CopyPayloadToFolder(opened.Get(), (folder.Path() + "missing\\").c_str(), 5000, int(payload.size())),
        PayloadCopyResult::Failed);
    EXPECT_EQ(
        CopyPayloadToFolder(OpenedFile(folder.Path() + "missing.exe").Get(), folder.Path().c_str(), 5000, 1),
        PayloadCopyResult::Failed);
    // Something already under the target's name is never written through.
    WriteFile(folder.Path() + "zndata.arj", "planted");
    EXPECT_EQ(CopyPayloadToFolder(opened.Get(), folder.Path().c_str(), 5000, int(payload.size())),
              PayloadCopyResult::Failed);
    std::string planted;
    ASSERT_TRUE(ReadFile(folder.Path() + "zndata.arj", &planted));
    EXPECT_EQ(planted, "planted");

    if (!SmallVolumeAvailable())
        GTEST_SKIP() << "no small volume on S: (needs root to mount one)";
    // A megabyte into a 256 KiB volume: the short write is a failed copy, not a damaged success.
    EXPECT_EQ(CopyPayloadToFolder(opened.Get(), "S:\\", 5000, int(payload.size())),
              PayloadCopyResult::Failed);
    DeleteFileA("S:\\zndata.arj");
}

TEST(HasEnoughDiskSpace, ComparesTheSpaceOfTheTempVolume)
{
    char szTemp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, szTemp), 0u);
    EXPECT_TRUE(HasEnoughDiskSpace(szTemp));
    EXPECT_FALSE(HasEnoughDiskSpace(nullptr));
    EXPECT_FALSE(HasEnoughDiskSpace("Q:\\no such volume\\"));
    if (!SmallVolumeAvailable())
        GTEST_SKIP() << "no small volume on S: (needs root to mount one)";
    EXPECT_FALSE(HasEnoughDiskSpace("S:\\Temp\\"));
}

// What the system tells through a handle about the volume it lies on. Wine reports a drive on any Unix file
// system, a tmpfs included, as a mounted disk file system (type 8) named NTFS that keeps access lists, so
// only the decision table on the host shows remote and removable volumes.
TEST(GetVolumeFacts, ToldThroughTheHandle)
{
    ScratchFolder folder;
    HANDLE hFolder =
        CreateFileA(folder.Path().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hFolder, INVALID_HANDLE_VALUE);
    VolumeFacts facts = GetVolumeFacts(hFolder);
    CloseHandle(hFolder);
    EXPECT_EQ(facts.eKind, VolumeKind::LocalFixed);
    EXPECT_TRUE(facts.bAttributesKnown);
    EXPECT_TRUE(facts.bPersistentAcls);
    EXPECT_EQ(JudgeWorkVolume(facts, true, false), WorkVolumeVerdict::Usable);
    // A folder that is not held tells nothing.
    VolumeFacts none = WorkFolder().GetVolumeFacts();
    EXPECT_EQ(none.eKind, VolumeKind::Unknown);
    EXPECT_FALSE(none.bAttributesKnown);

    char szSystemTemp[MAX_PATH] = {};
    ASSERT_GT(GetSystemTempPath(szSystemTemp), 0u);
    char szWindows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryA(szWindows, MAX_PATH), 0u);
    EXPECT_EQ(_stricmp(szSystemTemp, (std::string(szWindows) + "\\Temp\\").c_str()), 0) << szSystemTemp;

    if (!SmallVolumeAvailable())
        GTEST_SKIP() << "no small volume on S: (needs root to mount one)";
    HANDLE hSmall = CreateFileA("S:\\", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hSmall, INVALID_HANDLE_VALUE);
    VolumeFacts small = GetVolumeFacts(hSmall);
    CloseHandle(hSmall);
    EXPECT_EQ(small.eKind, VolumeKind::LocalFixed);
    EXPECT_TRUE(small.bAttributesKnown); // though Wine cannot tell a tmpfs's serial number
    EXPECT_TRUE(small.bPersistentAcls);
}

// The DLLs the loader brings in before the bootstrapper's first line runs. COM must not be among them: only
// the update query needs it, and it loads it itself when it runs.
TEST(Resources, ImportsOfTheBootstrapperLeaveOutCom)
{
    const std::string bootstrapper = BuildFolder() + "znunpack.exe";
    HMODULE hModule = LoadLibraryExA(bootstrapper.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(hModule, nullptr) << bootstrapper;
    auto pBase = reinterpret_cast<const BYTE*>(hModule);
    auto pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    auto pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(imports.VirtualAddress, 0u);
    std::vector<std::string> names;
    for (auto pEntry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pBase + imports.VirtualAddress);
         pEntry->Name != 0; ++pEntry)
        names.push_back(reinterpret_cast<const char*>(pBase + pEntry->Name));
    FreeLibrary(hModule);
    auto imported = [&names](const char* pszName)
    {
        for (const std::string& name : names)
            if (_stricmp(name.c_str(), pszName) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(imported("kernel32.dll")); // the walk read the table
    EXPECT_FALSE(imported("ole32.dll"));
    EXPECT_FALSE(imported("oleaut32.dll"));
}

TEST(Resources, TextsAndManifestOfTheBootstrapper)
{
    const std::string bootstrapper = BuildFolder() + "znunpack.exe";
    HMODULE hModule = LoadLibraryExA(bootstrapper.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hModule, nullptr) << bootstrapper;

    struct
    {
        UINT nId;
        const char* pszText;
    } texts[] = {
        {133,
         "Kindly remove %s from location\r\n%s.\r\nIt is unsecure to continue with installation until it is "
         "done."},
        {134, "Security Warning"},
        {135, "This setup is not applicable for Windows 7, Windows Server 2008 or previous versions."},
        {136,
         "Installation can\x92t be proceed, required Windows Updates.\r\nRetry after updating the system or "
         "contact to Norvane Technical Support."},
    };
    for (auto t : texts)
    {
        char szText[512] = {};
        EXPECT_GT(LoadStringA(hModule, t.nId, szText, sizeof(szText)), 0) << t.nId;
        EXPECT_STREQ(szText, t.pszText);
    }

    HRSRC hManifest = FindResourceA(hModule, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(hManifest, nullptr);
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(hModule, hManifest))),
                         SizeofResource(hModule, hManifest));
    EXPECT_NE(manifest.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
    // Dialog template 102, read field by field: frame, font and the four controls in their order.
    HRSRC hDialog = FindResourceA(hModule, MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(5));
    ASSERT_NE(hDialog, nullptr);
    TemplateReader dialog(static_cast<const BYTE*>(LockResource(LoadResource(hModule, hDialog))),
                          SizeofResource(hModule, hDialog));
    EXPECT_EQ(dialog.Word(), 1u);      // dlgVer
    EXPECT_EQ(dialog.Word(), 0xFFFFu); // signature of DLGTEMPLATEEX
    EXPECT_EQ(dialog.Dword(), 0u);     // help id
    EXPECT_EQ(dialog.Dword(), DWORD(WS_EX_APPWINDOW));
    EXPECT_EQ(dialog.Dword(), DWORD(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(dialog.Word(), 4u); // controls
    EXPECT_EQ(dialog.Rect(), (std::vector<int>{0, 0, 248, 55}));
    EXPECT_EQ(dialog.NameOrOrdinal(), L""); // no menu
    EXPECT_EQ(dialog.NameOrOrdinal(), L""); // the standard dialog class
    EXPECT_EQ(dialog.NameOrOrdinal(), L"Unpacking...");
    EXPECT_EQ(dialog.Word(), 8u); // points
    EXPECT_EQ(dialog.Word(), 0u); // weight
    EXPECT_EQ(dialog.Byte(), 0u); // not italic
    EXPECT_EQ(dialog.Byte(), 1u); // DEFAULT_CHARSET
    EXPECT_EQ(dialog.NameOrOrdinal(), L"MS Sans Serif");
    const DWORD kShown = WS_CHILD | WS_VISIBLE;
    struct
    {
        unsigned nId;
        const wchar_t* pszClass; // "#n" for a predefined class by its atom
        const wchar_t* pszText;  // "#n" for a resource by its ordinal
        std::vector<int> rect;
        DWORD dwStyle;
    } controls[] = {
        {IDCANCEL, L"#128", L"&Cancel", {191, 34, 50, 14}, kShown | WS_TABSTOP | BS_PUSHBUTTON},
        {1003,
         L"#130",
         L"Extracting files for installation...",
         {40, 7, 200, 8},
         kShown | WS_GROUP | SS_LEFT},
        {1001, L"msctls_progress32", L"Progress1", {41, 17, 200, 11}, kShown | WS_BORDER},
        {1002, L"#130", L"#128", {12, 8, 20, 20}, kShown | SS_ICON},
    };
    for (const auto& c : controls)
    {
        dialog.AlignToDword();
        EXPECT_EQ(dialog.Dword(), 0u) << c.nId; // help id
        EXPECT_EQ(dialog.Dword(), 0u) << c.nId; // extended style
        EXPECT_EQ(dialog.Dword(), c.dwStyle) << c.nId;
        EXPECT_EQ(dialog.Rect(), c.rect) << c.nId;
        EXPECT_EQ(dialog.Dword(), c.nId);
        // Class names are compared as the system does, whatever case the resource compiler stored.
        EXPECT_EQ(_wcsicmp(dialog.NameOrOrdinal().c_str(), c.pszClass), 0) << c.nId;
        EXPECT_EQ(dialog.NameOrOrdinal(), c.pszText) << c.nId;
        EXPECT_EQ(dialog.Word(), 0u) << c.nId; // no creation data
    }
    EXPECT_TRUE(dialog.WithinResource());

    EXPECT_NE(FindResourceA(hModule, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14)), nullptr); // RT_GROUP_ICON
    EXPECT_NE(FindResourceA(hModule, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16)), nullptr);   // RT_VERSION
    FreeLibrary(hModule);
}
} // namespace
