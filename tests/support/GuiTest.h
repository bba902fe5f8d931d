#pragma once
// The base fixture of tests that show windows: a scripted user, the clock
// back on time() afterwards, and a check that the test left no top-level
// window behind.
#include "tests/support/RunEvents.h"
#include "tests/support/ScriptedUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace nivora::test {

class GuiTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Fixes the framework's clock at `t` (seconds since the epoch).
    static void SetClock(time_t t);
    // The local time `hour:minute:second` of 15 March 2001 as a time_t.
    static time_t LocalTime(int hour, int minute, int second);

    ScriptedUser user;
};

// Fails the calling test for each top-level window still in existence, then
// deletes them so the next test starts clean.
void ExpectNoWindowLeft();

// The test application's settings file ($XDG_CONFIG_HOME/nivora-test.INI).
std::filesystem::path ProfilePath();
void RemoveProfile();
// Replaces the settings file with exactly `bytes`.
void WriteProfileBytes(const std::string& bytes);


} // namespace nivora::test
