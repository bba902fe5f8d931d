#pragma once
// A clean device layer for each test: the signal input chosen, no alias open,
// no hook; and the same again afterwards.
#include "platform/audio/InputChoice.h"
#include "platform/mci/Mci.h"
#include "platform/mci/MciTesting.h"
#include "tests/support/CaptureWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace nivora::test {

class MciTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mci::ResetMciDevices();
        mci::SetMciCommandHook({});
        audio::UseSignalInput(Signal());
        std::string base = (std::filesystem::temp_directory_path() / "nivora-mci-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(base.data()));
        folder_ = base;
    }

    void TearDown() override
    {
        mci::ResetMciDevices();
        mci::SetMciCommandHook({});
        audio::UseDefaultInput();
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    // The signal the test records: a 1 kHz sine in real time unless changed.
    virtual audio::SignalShape Signal() const { return audio::SignalShape{}; }

    static MCIERROR Send(const std::string& command)
    {
        return mciSendStringA(command.c_str(), nullptr, 0, nullptr);
    }

    // A private folder for the files of one test.
    const std::filesystem::path& Folder() const { return folder_; }

    // Waits (20 s at most) until the capture of alias has ended by itself.
    static bool WaitForCaptureEnd(const std::string& alias) { return test::WaitForCaptureEnd(alias); }

private:
    std::filesystem::path folder_;
};

// Counts the entries of a folder, hidden ones included.
inline std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace nivora::test
