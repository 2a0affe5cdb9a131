// A fresh folder per test, made the current folder while the test runs, so that members written under their
// own names land there and every archive path is new to the reader. Its name holds the process id: ctest runs
// the same test of several programs (and of one program under several settings) side by side.
#pragma once

#include "ArjTestWriter.h"
#include "arj/ArjReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <unistd.h>

class ArjFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static std::atomic<int> s_nNext{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_previous = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() /
                   ("znarj-" + std::to_string(getpid()) + "-" + std::string(info->test_suite_name()) + "-" +
                    info->name() + "-" + std::to_string(s_nNext++));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
    }

    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }

public:
    // Writes an archive into the test folder and gives its path.
    std::string Archive(const Bytes& bytes, const std::string& name = "a.arj")
    {
        std::string path = (m_folder / name).string();
        WriteFileBytes(path, bytes);
        return path;
    }

    std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }

    // Extracts member n to the given output path (relative to the test folder unless empty).
    int Extract(const std::string& archive, int n, const std::string& output, std::string* pName = nullptr)
    {
        char szName[256] = "";
        int nResult = ExtractArchiveMember(archive.c_str(), n, output.empty() ? "" : PathOf(output).c_str(), szName);
        if (pName != nullptr)
        {
            *pName = szName;
        }
        return nResult;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_previous;
};
