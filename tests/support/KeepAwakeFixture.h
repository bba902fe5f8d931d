#pragma once
// What the tests of keeping the desktop awake share: the question they ask,
// how they wait for the holds to settle, and a fixture that gives each test
// a private desktop and drops every hold before its buses go.
#include "platform/power/KeepAwake.h"
#include "platform/power/PowerTesting.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nivora::test::power {

inline constexpr const char* kWhy = "Nivora: 予約録音 03:00:00-04:00:00";
inline const std::string kPortalQuestion = std::string("|4|") + kWhy;
inline const std::string kLogindQuestion = std::string("sleep|Nivora|") + kWhy + "|block";

// Every hold has done its work: answered, and released if let go.
inline bool Settled()
{
    return nivora::power::KeepAwakeRequestsInFlight() == 0;
}

// Sets (or, with nullptr, removes) an environment variable for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The private desktop's parts, each failing the calling test (fatally: wrap
// in ASSERT_NO_FATAL_FAILURE) when it cannot be started.
inline void StartDesktop(PrivateDesktop& desktop, std::optional<Answers> portal, std::optional<Answers> logind)
{
    std::string why;
    ASSERT_TRUE(desktop.Start(portal, logind, why)) << why;
}

inline void StartSessionManager(PrivateDesktop& desktop)
{
    std::string why;
    ASSERT_TRUE(desktop.StartSessionManager(why)) << why;
}

inline void StartRealPortal(PrivateDesktop& desktop)
{
    std::string why;
    ASSERT_TRUE(desktop.StartRealPortal(why)) << why;
}

class KeepAwakeFixture : public ::testing::Test {
protected:
    // Holds go before the buses they were taken on.
    void TearDown() override { nivora::power::ResetKeepAwake(); }

    void StartDesktop(std::optional<Answers> portal, std::optional<Answers> logind)
    {
        power::StartDesktop(desktop, portal, logind);
    }
    void StartSessionManager() { power::StartSessionManager(desktop); }
    void StartRealPortal() { power::StartRealPortal(desktop); }

    static void Ask() { nivora::KeepAwake("Nivora", kWhy); }

    PrivateDesktop desktop;
};

} // namespace nivora::test::power
