// Stands in for the real installer setp.exe (and for ZNDELTMP.EXE): records what it was given and ends
// with a chosen exit code.
//   ZN_SETP_RECORD  a file the record is appended to (UTF-8), one "key=value" line each:
//                   "cmdline=" the full command line, "cwd=" the working directory, "exe=" its own path,
//                   "file=" once for every entry beside it (sorted), then "end=1"
//   ZN_SETP_PROBE_DIALOG  when set, a "dialog=" line before "end=1" tells whether a window captioned
//                   "Unpacking..." exists and is shown when it starts ("none", "hidden", "visible"); only
//                   then is the window system loaded, which would otherwise delay the record by its start-up
//   ZN_SETP_STARTED a file created first thing, before anything is looked at: its time is the start
//   ZN_SETP_EXIT    the exit code, decimal, read as an unsigned 32-bit value (default 0)
//   ZN_SETP_SLEEP   milliseconds to wait before ending (default 0)
//   ZN_SETP_KEEP    a file that CMDLN.DAT lying beside it is copied to, so a test can read it after the run
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const std::wstring& text)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), cb, nullptr, nullptr);
    return out;
}

// Whether the unpacking dialog exists and is shown, through a user32 loaded only for this question.
const char* DialogState()
{
    HMODULE hUser = LoadLibraryW(L"user32.dll");
    auto pFind = reinterpret_cast<HWND(WINAPI*)(LPCWSTR, LPCWSTR)>(
        reinterpret_cast<void*>(GetProcAddress(hUser, "FindWindowW")));
    auto pVisible =
        reinterpret_cast<BOOL(WINAPI*)(HWND)>(reinterpret_cast<void*>(GetProcAddress(hUser, "IsWindowVisible")));
    if (pFind == nullptr || pVisible == nullptr)
        return "unknown";
    HWND hDialog = pFind(nullptr, L"Unpacking...");
    if (hDialog == nullptr)
        return "none";
    return pVisible(hDialog) ? "visible" : "hidden";
}

std::wstring Env(const wchar_t* name)
{
    wchar_t buffer[32768];
    DWORD cch = GetEnvironmentVariableW(name, buffer, 32768);
    return (cch > 0 && cch < 32768) ? std::wstring(buffer, cch) : std::wstring();
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring started = Env(L"ZN_SETP_STARTED");
    if (!started.empty())
    {
        HANDLE hStarted = CreateFileW(started.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (hStarted != INVALID_HANDLE_VALUE)
            CloseHandle(hStarted);
    }
    std::wstring record = Env(L"ZN_SETP_RECORD");
    if (!record.empty())
    {
        wchar_t szCwd[32768] = {}, szExe[32768] = {};
        GetCurrentDirectoryW(32768, szCwd);
        GetModuleFileNameW(nullptr, szExe, 32768);
        std::wstring folder(szExe);
        folder.erase(folder.find_last_of(L'\\') + 1);

        std::vector<std::wstring> names;
        WIN32_FIND_DATAW entry;
        HANDLE hFind = FindFirstFileW((folder + L"*").c_str(), &entry);
        if (hFind != INVALID_HANDLE_VALUE)
        {
            do
            {
                if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
                    names.push_back(entry.cFileName);
            } while (FindNextFileW(hFind, &entry));
            FindClose(hFind);
        }
        std::sort(names.begin(), names.end());

        std::string text =
            "cmdline=" + Utf8(GetCommandLineW()) + "\n";
        for (int i = 0; i < argc; ++i)
            text += "arg=" + Utf8(argv[i]) + "\n";
        text += "cwd=" + Utf8(szCwd) + "\nexe=" + Utf8(szExe) + "\n";
        for (const std::wstring& name : names)
            text += "file=" + Utf8(name) + "\n";
        if (!Env(L"ZN_SETP_PROBE_DIALOG").empty())
            text += std::string("dialog=") + DialogState() + "\n";
        text += "end=1\n";
        FILE* f = _wfopen(record.c_str(), L"ab");
        if (f != nullptr)
        {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
    std::wstring keep = Env(L"ZN_SETP_KEEP");
    if (!keep.empty())
    {
        wchar_t szExe[32768] = {};
        GetModuleFileNameW(nullptr, szExe, 32768);
        std::wstring beside(szExe);
        beside.erase(beside.find_last_of(L'\\') + 1);
        CopyFileW((beside + L"CMDLN.DAT").c_str(), keep.c_str(), FALSE);
    }
    std::wstring sleep = Env(L"ZN_SETP_SLEEP");
    if (!sleep.empty())
        Sleep(DWORD(wcstoul(sleep.c_str(), nullptr, 10)));
    std::wstring code = Env(L"ZN_SETP_EXIT");
    return int(code.empty() ? 0u : unsigned(wcstoul(code.c_str(), nullptr, 10)));
}
