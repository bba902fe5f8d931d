/*
 * Gives each profile test its own temporary root with a config folder inside it, plus two kinds of
 * helpers for the settings file: raw byte access through FilePath(), and the profile API called
 * with the bare name kFile. SetUp creates the root and installs the environment override, and
 * every helper assumes it has already run. TearDown drops the override before it deletes the tree,
 * so the override never names a folder that is already gone.
 */
#pragma once
// A private settings folder per test: XDG_CONFIG_HOME points at a fresh empty
// folder for the test's duration, so "Nivora.INI" without a folder lands there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/PrivateProfile.h"
#include "tests/support/ScopedProcessState.h"

class ProfileFixture : public ::testing::Test {
protected:
    static constexpr const char* kFile = "Nivora.INI";

    void SetUp() override
    {
        std::string base = (std::filesystem::temp_directory_path() / "nivora-profile-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX inside base's own buffer, so afterwards base names
        // the folder it created; if that fails, the assertion ends SetUp and the test body does
        // not run.
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        m_root = base;
        m_folder = m_root / "config";
        std::filesystem::create_directories(m_folder);
        m_config.emplace("XDG_CONFIG_HOME", m_folder.string());
    }

    void TearDown() override
    {
        m_config.reset();
        // The error_code overload keeps TearDown from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path FilePath() const { return m_folder / kFile; }

    void WriteRaw(const std::string& bytes) const
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string ReadRaw() const
    {
        std::ifstream in(FilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static std::string ReadString(const char* app, const char* key, const char* def = "<default>",
                                  unsigned size = 4096)
    {
        // Filling the buffer with 0x7f lets the checks below prove that the call wrote a
        // terminator exactly at the returned length; for "44100" n is 5, so buffer[5] must be
        // '\0'.
        std::string buffer(size, '\x7f');
        const DWORD n = GetPrivateProfileStringA(app, key, def, buffer.data(), size, kFile);
        EXPECT_LT(n, size);
        EXPECT_EQ(buffer[n], '\0');
        buffer.resize(n);
        return buffer;
    }

    static int ReadInt(const char* app, const char* key, int def = -999)
    {
        // The API returns an unsigned value, and the cast gives back negatives such as -5 and the
        // default -999.
        return static_cast<int>(GetPrivateProfileIntA(app, key, def, kFile));
    }

    static bool Write(const char* app, const char* key, const char* value)
    {
        return WritePrivateProfileStringA(app, key, value, kFile) != FALSE;
    }

    std::filesystem::path m_root;
    std::filesystem::path m_folder;

private:
    // Stays empty until SetUp has made the folder, and is reset in TearDown.
    std::optional<nivora::test::ScopedEnv> m_config;
};
