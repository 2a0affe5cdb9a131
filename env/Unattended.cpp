#include "env/Unattended.h"

#include "env/StubHeader.h"
#include "env/BoundedText.h"
#include "env/UnattendedCore.h"

namespace
{
// The install mode from the stub header as the process image holds it: the DOS header is mapped with the
// image, so no file is read, and the guard can ask before anything else of start-up has run.
int MappedInstallMode()
{
    const auto* pbImage = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    if (pbImage == nullptr)
        return kInstallStandard;
    return DecodeStubHeader(pbImage + kStubHeaderOffset).nInstallMode;
}

DesktopFacts GetDesktopFacts()
{
    DesktopFacts facts = {};
    USEROBJECTFLAGS flags = {};
    DWORD cbNeeded = 0;
    HWINSTA hStation = GetProcessWindowStation();
    if (hStation != nullptr &&
        GetUserObjectInformationW(hStation, UOI_FLAGS, &flags, sizeof(flags), &cbNeeded))
    {
        facts.bStationKnown = true;
        facts.bStationVisible = (flags.dwFlags & WSF_VISIBLE) != 0;
    }
    DWORD dwSession = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &dwSession))
    {
        facts.bSessionKnown = true;
        facts.uSessionId = dwSession;
    }
    return facts;
}

constexpr size_t kDebugTextChars = 2048;
} // namespace

bool RunShowsBoxes()
{
    static const bool s_bShows =
        RunShowsBoxesFor(MappedInstallMode(), HasInteractiveDesktop(GetDesktopFacts()));
    return s_bShows;
}

int ShowRunBoxA(const char* pszText, const char* pszCaption, UINT uType)
{
    if (RunShowsBoxes())
        return MessageBoxA(nullptr, pszText, pszCaption, uType);
    // The caption, then the text, as the routines' own debug texts name their source; a text cut to the
    // buffer is still the best the debug output can carry.
    char szDebug[kDebugTextChars] = {};
    StringCchPrintfA(szDebug, kDebugTextChars, "%s : %s", pszCaption, pszText);
    OutputDebugStringA(szDebug);
    return 0;
}

int ShowRunBoxW(const wchar_t* pszText, const wchar_t* pszCaption, UINT uType)
{
    if (RunShowsBoxes())
        return MessageBoxW(nullptr, pszText, pszCaption, uType);
    // Through the 8-bit debug output like every other text of the run: a listener that reads only that one
    // sees it too.
    wchar_t szDebug[kDebugTextChars] = {};
    StringCchPrintfW(szDebug, kDebugTextChars, L"%s : %s", pszCaption, pszText);
    char szAnsi[kDebugTextChars * 2] = {};
    if (WideCharToMultiByte(CP_ACP, 0, szDebug, -1, szAnsi, int(sizeof(szAnsi)), nullptr, nullptr) == 0)
        szAnsi[sizeof(szAnsi) - 1] = 0;
    OutputDebugStringA(szAnsi);
    return 0;
}
