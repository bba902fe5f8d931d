#pragma once
// Message buses of the tests' own, and stand-ins for the desktop portal and
// logind on them, for the tests of keeping the desktop awake. The product
// reaches them exactly as it reaches the real ones: through the bus
// addresses in its environment.
#include "tests/support/RunEvents.h"
#include "tests/support/ScopedProcessState.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProcess;

namespace nivora::test {

// RunEventsUntil with a limit of 10 s unless told.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return RunEventsUntil(done, limit);
}

// A dbus-daemon with nothing on it and nothing it could start; stopped and
// its folder removed when destroyed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False (with why) when the daemon cannot be started.
    bool Start(std::string& why);
    const std::string& Address() const { return address_; }
    const std::string& Folder() const { return folder_; }
    // The unique names of the connections on the bus, the asking one left out.
    std::vector<std::string> Clients() const;

private:
    std::unique_ptr<QProcess> daemon_;
    std::string folder_;
    std::string address_;
};

enum class Service { Portal, Logind };
enum class Answers { Grant, Never, Refuse, Late };

// The stand-in service (PowerTestService.cpp) on a bus, with its log.
class PowerService {
public:
    PowerService();
    ~PowerService();
    PowerService(const PowerService&) = delete;
    PowerService& operator=(const PowerService&) = delete;

    // Starts it and waits until it owns its name.
    bool Start(Service kind, const PrivateBus& bus, Answers answers, std::string& why);
    // Its log, from the line after "ready".
    std::vector<std::string> Log() const;
    // The arguments of each question, "inhibit " left out.
    std::vector<std::string> Questions() const;
    // Holds granted and not yet released.
    int Held() const;
    // Lines that start with `prefix`.
    int Count(const std::string& prefix) const;

private:
    std::unique_ptr<QProcess> process_;
    std::string log_;
};

// A session bus and a system bus of the test's own, set as this process's
// for the life of the object, each with the chosen service on it (none when
// nullopt). Whatever the variables were before comes back afterwards.
class PrivateDesktop {
public:
    PrivateDesktop() = default;
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    bool Start(std::optional<Answers> portal, std::optional<Answers> logind, std::string& why);
    // The environment a child process needs to use these buses.
    std::vector<std::pair<std::string, std::string>> Environment() const;

    PrivateBus session;
    PrivateBus system;
    PowerService portal;
    PowerService logind;

private:
    // The addresses the process had, back when this goes.
    std::optional<ScopedEnv> sessionAddress_, systemAddress_;
};

} // namespace nivora::test
