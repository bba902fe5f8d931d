#pragma once
// A private desktop for the tests of keeping the desktop awake: message
// buses of the tests' own, the real services Debian packages started on
// them by hand (gnome-session, xdg-desktop-portal with its GTK backend and
// permission store), and stand-ins for what cannot run here (KDE's power
// manager, logind). The product reaches them exactly as it reaches the real
// ones: through the bus addresses in its environment.
#include "tests/support/PrivateXServer.h"
#include "tests/support/RunEvents.h"
#include "tests/support/ScopedProcessState.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QProcess;

namespace nivora::test {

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
    bool HasName(const std::string& name) const;
    // Waits (events running) until `name` is owned; false after 20 s.
    bool WaitForName(const std::string& name) const;
    // Freezes the daemon (SIGSTOP): it accepts connections and answers
    // nothing, as a hung daemon does. Resume thaws it.
    void Freeze();
    void Resume();

private:
    std::unique_ptr<QProcess> daemon_;
    std::string folder_;
    std::string address_;
};

// A program of the test's own (a service, an X server), killed when
// destroyed (a service must not get the chance to act on its way out); its
// output goes to `log`.
class Child {
public:
    Child();
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment, const std::string& log,
               std::string& why);
    bool Running() const;
    void Signal(int signal) const;
    void Stop();
    std::string Output() const;

private:
    std::unique_ptr<QProcess> process_;
    std::string log_;
};

enum class Service { Portal, Logind, PowerManager, ScreenSaver, SessionManager };
// Grant; Never answer (the portal: no Response); Refuse with an error; grant
// Late (1 s); the portal's Response is 2 (RespondTwo); the portal's Response
// 0 comes only at PowerService::Go (Stalled); the session manager holds for
// another application from the start and drops each hold it grants (Lost);
// Inhibit is granted past the
// asker's limit while later questions are answered at once (OutOfOrder).
enum class Answers { Grant, Never, Refuse, Late, RespondTwo, Stalled, Lost, OutOfOrder };

// One of logind's locks, as its ListInhibitors tells.
struct LogindLock {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;
    unsigned uid = 0;
    bool operator==(const LogindLock&) const = default;
};

// A stand-in service (PowerTestService.cpp) on a bus, with its log.
class PowerService {
public:
    // Starts it and waits until it owns its name. `sessions`: logind's users
    // with a local session, uids separated by commas; the test's own user
    // when not given.
    bool Start(Service kind, const PrivateBus& bus, Answers answers, std::string& why,
               const std::optional<std::string>& sessions = std::nullopt);
    // The logind stand-in's locks, in the order taken; those whose
    // descriptor was closed are gone.
    std::vector<LogindLock> Locks() const;
    // Its log, from the line after "ready".
    std::vector<std::string> Log() const;
    // The arguments of each question, "inhibit " left out.
    std::vector<std::string> Questions() const;
    // Holds granted and not yet released.
    int Held() const;
    // Lines that start with `prefix`.
    int Count(const std::string& prefix) const;
    // A Stalled portal answers now.
    void Go() const;

private:
    Child process_;
    std::string log_;
    std::string address_;
};

// What gnome-session says it holds, in its own words.
struct Inhibitor {
    std::string appId;
    std::string reason;
    unsigned flags = 0;
    bool operator==(const Inhibitor&) const = default;
};

// The real gnome-session 43 (gnome-session-bin), without systemd, on the
// given buses: a session of the tests' own with no component and nothing
// autostarted. Killed outright when destroyed (SIGTERM would log out).
class RealSessionManager {
public:
    bool Start(const PrivateBus& session, const PrivateBus& system, std::string& why);
    // IsInhibited(4): suspend is held back by someone.
    bool SuspendInhibited() const;
    // GetInhibitors, each asked for its application id, reason and flags.
    std::vector<Inhibitor> Inhibitors() const;
    Child& Process() { return process_; }

private:
    Child process_;
    std::string address_;
};

// The real xdg-desktop-portal 1.16 with its GTK backend and the permission
// store, started by hand on the session bus, the backend chosen by
// XDG_CURRENT_DESKTOP=GNOME; an X server of its own for the backend. The
// backend routes holds to the session manager only when that and GNOME's
// screen saver are on the bus as it starts.
class RealPortal {
public:
    bool Start(const PrivateBus& session, std::string& why);
    // Freezes (SIGSTOP) and thaws the GTK backend.
    void StallBackend() { backend_.Signal(19); }
    void ResumeBackend() { backend_.Signal(18); }

private:
    PrivateXServer xserver_;
    Child store_, backend_, portal_;
};

// A session bus and a system bus of the test's own, set as this process's
// for the life of the object, with the chosen services on them. Whatever
// the variables were before comes back afterwards.
class PrivateDesktop {
public:
    PrivateDesktop() = default;
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // The buses, and the stand-in portal and logind (none when nullopt).
    bool Start(std::optional<Answers> portal, std::optional<Answers> logind, std::string& why);
    // More services on the running buses.
    bool StartSessionManager(std::string& why);
    bool StartPowerManager(Answers answers, std::string& why);
    // The stand-in for the session manager, where the real one cannot be
    // made to misbehave.
    bool StartStandInSessionManager(Answers answers, std::string& why);
    // The real portal; GNOME's screen saver name first when the session
    // manager runs, so that the backend routes holds to it.
    bool StartRealPortal(std::string& why);
    // The environment a child process needs to use these buses.
    std::vector<std::pair<std::string, std::string>> Environment() const;

    PrivateBus session;
    PrivateBus system;
    PowerService portal;
    PowerService logind;
    PowerService powerManager;
    PowerService screenSaver;
    PowerService standInSessionManager;
    RealSessionManager sessionManager;
    RealPortal realPortal;

private:
    bool sessionManagerRuns_ = false;
    // The addresses the process had, back when this goes.
    std::optional<ScopedEnv> sessionAddress_, systemAddress_;
};

} // namespace nivora::test
