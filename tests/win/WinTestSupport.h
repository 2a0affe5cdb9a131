// Scratch folders and small file helpers for the tests that run under Wine.
#pragma once

#include <windows.h>

#include <string>

namespace wintest
{
// A fresh folder under the temp folder, removed with everything in it when the object goes.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char szTemp[MAX_PATH];
        GetTempPathA(MAX_PATH, szTemp);
        static int s_nCounter = 0;
        m_path = std::string(szTemp) + "zntest_" + std::to_string(GetCurrentProcessId()) + "_" +
                 std::to_string(++s_nCounter) + "\\";
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(m_path); }
    const std::string& Path() const { return m_path; } // ends with a backslash

    static void RemoveTree(const std::string& folder)
    {
        WIN32_FIND_DATAA entry;
        HANDLE hFind = FindFirstFileA((folder + "*").c_str(), &entry);
        if (hFind != INVALID_HANDLE_VALUE)
        {
            do
            {
                std::string name = entry.cFileName;
                if (name == "." || name == "..")
                    continue;
                std::string path = folder + name;
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path + "\\");
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(hFind, &entry));
            FindClose(hFind);
        }
        RemoveDirectoryA(folder.substr(0, folder.size() - 1).c_str());
    }

private:
    std::string m_path;
};

// The folder this test program lies in (the build folder, beside the bootstrapper and the doubles), with a
// trailing backslash.
inline std::string BuildFolder()
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    std::string path = szPath;
    return path.substr(0, path.rfind('\\') + 1);
}

// Runs a program to its end, in pszFolder when given, else in the current folder; its standard output, or ""
// when it could not be started.
inline std::string RunAndRead(std::string commandLine, const char* pszFolder = nullptr)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &sa, 0))
        return "";
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL bStarted =
        CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, pszFolder, &si, &pi);
    CloseHandle(hWrite);
    std::string out;
    if (bStarted)
    {
        char buffer[4096];
        DWORD cb = 0;
        while (::ReadFile(hRead, buffer, sizeof(buffer), &cb, nullptr) && cb > 0)
            out.append(buffer, cb);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(hRead);
    return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* pFile = fopen(path.c_str(), "wb");
    if (pFile != nullptr)
    {
        fwrite(bytes.data(), 1, bytes.size(), pFile);
        fclose(pFile);
    }
}

inline bool ReadFile(const std::string& path, std::string* pBytes)
{
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    pBytes->clear();
    char buffer[65536];
    size_t cb;
    while ((cb = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pBytes->append(buffer, cb);
    fclose(pFile);
    return true;
}

inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deterministic filler bytes that make a misplaced chunk visible.
inline std::string PatternBytes(size_t cb, unsigned seed)
{
    std::string bytes(cb, '\0');
    for (size_t i = 0; i < cb; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}
} // namespace wintest
