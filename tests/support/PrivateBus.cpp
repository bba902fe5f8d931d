#include "tests/support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace nivora::test {

namespace {

using namespace std::chrono_literals;

// Session rules, but listening in the bus's own folder and with no service
// folders: a name nobody owns is an error at once, never a program started.
// Any user may connect, as to a system bus, so that a test can call as
// another user.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@FOLDER@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The session of the tests' own: nothing in it, so gnome-session starts no
// shell and no component.
constexpr const char* kSessionName = "nivora-test";
constexpr const char* kSessionFile = "[GNOME Session]\nName=Nivora test session\nRequiredComponents=\n";

// Reads the whole file again on each call, so it can be polled; a file that does not exist yet
// gives an empty list.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One query on a connection of its own, closed afterwards.
template <typename F>
auto OnBus(const std::string& address, F query)
{
    // Atomic, so each query gets a connection name of its own even across threads; Qt hands back
    // the existing connection when a name is reused.
    static std::atomic<unsigned> serial = 0;
    const QString name = QStringLiteral("nivora-test-bus-query-%1").arg(++serial);
    // The destructor runs after the query's result is built, so the query must return plain values
    // that do not depend on the connection.
    struct Closer {
        QString name;
        ~Closer() { QDBusConnection::disconnectFromBus(name); }
    } closer{name};
    // On an unreachable address the connection is simply not connected, and the query's calls come
    // back as error replies.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
    return query(bus);
}

QDBusMessage Ask(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                 const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 5000);
}

std::string MakeFolder(const char* pattern)
{
    std::string base = (std::filesystem::temp_directory_path() / pattern).string();
    // mkdtemp rewrites the XXXXXX in place; an empty string means it failed, which Start reports.
    return mkdtemp(base.data()) ? base : std::string();
}

} // namespace

// --- PrivateBus -----------------------------------------------------------------

PrivateBus::PrivateBus() = default;

PrivateBus::~PrivateBus()
{
    // Only a daemon still running is killed; a bus left frozen by Freeze is continued first.
    if (daemon_ && daemon_->state() != QProcess::NotRunning) {
        Resume();
        daemon_->kill();
        daemon_->waitForFinished(5000);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateBus::Start(std::string& why)
{
    folder_ = MakeFolder("nivora-bus-XXXXXX");
    if (folder_.empty()) {
        why = "no temporary folder for the bus";
        return false;
    }
    std::string config = kConfig;
    // Replaces the 8 characters of "@FOLDER@" with the folder, so the daemon's socket is made
    // inside it.
    config.replace(config.find("@FOLDER@"), 8, folder_);
    const std::string configPath = folder_ + "/bus.conf";
    std::ofstream(configPath) << config;
    daemon_ = std::make_unique<QProcess>();
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon as this QProcess's own child, so kill reaches it; --print-address
    // writes its address as a line on stdout.
    daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QString::fromStdString(configPath),
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_->waitForStarted(5000)) {
        why = "dbus-daemon does not start (is the dbus-daemon package installed?)";
        return false;
    }
    // Waits until a whole line is in; it stops when 5 seconds pass with nothing new, and the empty
    // read below then reports stderr.
    while (!daemon_->canReadLine() && daemon_->waitForReadyRead(5000)) {
    }
    address_ = daemon_->readLine().trimmed().toStdString();
    if (address_.empty()) {
        why = "dbus-daemon printed no address: " + daemon_->readAllStandardError().toStdString();
        return false;
    }
    return true;
}

std::vector<std::string> PrivateBus::Clients() const
{
    // Only unique names (starting with ':') count, less the querying connection's own; with
    // ":1.3", ":1.7" (this query) and "org.gnome.SessionManager" on the bus, the result is just
    // ":1.3".
    return OnBus(address_, [](QDBusConnection& bus) {
        std::vector<std::string> clients;
        const QStringList names = bus.interface()->registeredServiceNames().value();
        for (const QString& n : names)
            if (n.startsWith(QLatin1Char(':')) && n != bus.baseService())
                clients.push_back(n.toStdString());
        return clients;
    });
}

bool PrivateBus::HasName(const std::string& name) const
{
    return OnBus(address_, [&](QDBusConnection& bus) {
        // A failed call yields a default value, so a frozen or unreachable bus reads as the name
        // being absent.
        return bus.interface()->isServiceRegistered(QString::fromStdString(name)).value();
    });
}

bool PrivateBus::WaitForName(const std::string& name) const
{
    // Checked once at once, so a name already owned costs no wait; otherwise asked again through
    // RunEventsUntil with a 20 second limit.
    return HasName(name) || RunEventsUntil([&] { return HasName(name); }, 20s);
}

void PrivateBus::Freeze()
{
    // While stopped, every call on the bus waits; Ask's 5 second limit then turns it into an error
    // reply.
    if (daemon_)
        ::kill(static_cast<pid_t>(daemon_->processId()), SIGSTOP);
}

void PrivateBus::Resume()
{
    if (daemon_)
        ::kill(static_cast<pid_t>(daemon_->processId()), SIGCONT);
}

// --- Child ------------------------------------------------------------------------

Child::Child() = default;

Child::~Child()
{
    Stop();
}

bool Child::Start(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment, const std::string& log,
                  std::string& why)
{
    // Kept for Output, which rereads the file.
    log_ = log;
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty value removes the variable: {"DISPLAY", ""} leaves the child with no DISPLAY at all
    // rather than an empty one.
    for (const auto& [name, value] : environment) {
        if (value.empty())
            env.remove(QString::fromStdString(name));
        else
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    process_->setProcessEnvironment(env);
    // Both streams are appended to the same file, so several children can share one log, as the
    // three portal programs share portal.out.
    process_->setStandardOutputFile(QString::fromStdString(log), QIODevice::Append);
    process_->setStandardErrorFile(QString::fromStdString(log), QIODevice::Append);
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    process_->start(QString::fromStdString(program), args);
    if (!process_->waitForStarted(5000)) {
        why = program + " does not start";
        return false;
    }
    return true;
}

bool Child::Running() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

void Child::Signal(int signal) const
{
    if (Running())
        ::kill(static_cast<pid_t>(process_->processId()), signal);
}

void Child::Stop()
{
    // Does nothing when the child was never started or has already exited.
    if (!Running())
        return;
    Signal(SIGCONT);
    process_->kill();
    process_->waitForFinished(5000);
}

std::string Child::Output() const
{
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- PowerService -------------------------------------------------------------------

bool PowerService::Start(Service kind, const PrivateBus& bus, Answers answers, std::string& why,
                         const std::optional<std::string>& sessions)
{
    static const char* kKinds[] = {"portal", "logind", "powermanager", "screensaver", "sessionmanager"};
    static const char* kAnswers[] = {"grant", "never", "refuse", "late", "response2", "stalled", "lost", "outoforder"};
    const char* name = kKinds[static_cast<int>(kind)];
    log_ = bus.Folder() + "/" + name + ".log";
    address_ = bus.Address();
    std::vector<std::string> arguments{name, bus.Address(), log_, kAnswers[static_cast<int>(answers)]};
    if (sessions)
        arguments.push_back(*sessions);
    // An empty environment list leaves the child this process's environment unchanged.
    if (!process_.Start(NIVORA_POWER_SERVICE, arguments, {}, bus.Folder() + "/" + name + ".out", why))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto lines = Lines(log_);
        if (std::find(lines.begin(), lines.end(), "ready") != lines.end())
            return true;
        if (!process_.Running() || std::chrono::steady_clock::now() > deadline) {
            why = std::string("the stand-in ") + name + " did not get its name on the bus";
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<std::string> PowerService::Log() const
{
    std::vector<std::string> lines = Lines(log_);
    const auto ready = std::find(lines.begin(), lines.end(), "ready");
    if (ready == lines.end())
        return {};
    return {ready + 1, lines.end()};
}

// Decodes ListInhibitors' array of structures by hand; pid is read to move past it but not kept,
// and an error reply gives an empty list.
std::vector<LogindLock> PowerService::Locks() const
{
    return OnBus(address_, [](QDBusConnection& bus) {
        std::vector<LogindLock> locks;
        const QDBusMessage reply = Ask(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "ListInhibitors");
        if (reply.type() != QDBusMessage::ReplyMessage)
            return locks;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            locks.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString(), uid});
        }
        list.endArray();
        return locks;
    });
}

std::vector<std::string> PowerService::Questions() const
{
    std::vector<std::string> questions;
    for (const std::string& line : Log())
        if (line.rfind("inhibit ", 0) == 0)
            questions.push_back(line.substr(8));
    return questions;
}

int PowerService::Count(const std::string& prefix) const
{
    const auto lines = Log();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

void PowerService::Go() const
{
    std::ofstream(log_ + ".go") << "go\n";
}

// A prefix count, so "released close", "released gone" and logind's bare "released" all subtract:
// held, held, released close gives 1.
int PowerService::Held() const
{
    return Count("held") - Count("released");
}

// --- RealSessionManager ----------------------------------------------------------------

bool RealSessionManager::Start(const PrivateBus& session, const PrivateBus& system, std::string& why)
{
    // A fixed path; without it the test gets a reason rather than a failure to start.
    const char* binary = "/usr/libexec/gnome-session-binary";
    if (access(binary, X_OK) != 0) {
        why = "gnome-session is not installed (Debian package gnome-session-bin)";
        return false;
    }
    address_ = session.Address();
    const std::string home = session.Folder() + "/gnome-session";
    // The session file must sit under XDG_CONFIG_HOME/gnome-session/sessions for
    // --session=nivora-test to find it; the autostart folder stays empty.
    std::filesystem::create_directories(home + "/config/gnome-session/sessions");
    std::filesystem::create_directories(home + "/autostart");
    std::ofstream(home + "/config/gnome-session/sessions/" + kSessionName + ".session") << kSessionFile;
    // Its own folders, so that nothing of the user's session is read or
    // written; it uploads its environment to this bus only.
    if (!process_.Start(binary,
                        {"--builtin", std::string("--session=") + kSessionName, "--disable-acceleration-check",
                         "--autostart=" + home + "/autostart"},
                        {{"DBUS_SESSION_BUS_ADDRESS", session.Address()},
                         {"DBUS_SYSTEM_BUS_ADDRESS", system.Address()},
                         {"XDG_CONFIG_HOME", home + "/config"},
                         {"XDG_CURRENT_DESKTOP", "GNOME"},
                         {"XDG_RUNTIME_DIR", home},
                         {"HOME", home},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}},
                        home + "/log", why))
        return false;
    // The log is added to the reason, since gnome-session says there why it stopped.
    if (!session.WaitForName("org.gnome.SessionManager")) {
        why = "gnome-session did not take its name on the bus: " + process_.Output();
        return false;
    }
    return true;
}

bool RealSessionManager::SuspendInhibited() const
{
    return OnBus(address_, [](QDBusConnection& bus) {
        const QDBusMessage reply = Ask(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                       "org.gnome.SessionManager", "IsInhibited", {4u});
        // An error reply or a missing argument reads as not inhibited.
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    });
}

std::vector<Inhibitor> RealSessionManager::Inhibitors() const
{
    return OnBus(address_, [](QDBusConnection& bus) {
        std::vector<Inhibitor> found;
        const QDBusMessage reply = Ask(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                       "org.gnome.SessionManager", "GetInhibitors");
        QList<QDBusObjectPath> paths;
        // Decoded only from a real reply; an error leaves no paths and so an empty result.
        if (reply.type() == QDBusMessage::ReplyMessage)
            reply.arguments().value(0).value<QDBusArgument>() >> paths;
        const QString inhibitor = QStringLiteral("org.gnome.SessionManager.Inhibitor");
        for (const QDBusObjectPath& path : paths) {
            // Three blocking calls per inhibitor; a failing one gives an invalid value, read as an
            // empty string or 0.
            auto value = [&](const char* method) {
                return Ask(bus, "org.gnome.SessionManager", path.path(), inhibitor, method).arguments().value(0);
            };
            found.push_back({value("GetAppId").toString().toStdString(), value("GetReason").toString().toStdString(),
                             value("GetFlags").toUInt()});
        }
        return found;
    });
}

// --- RealPortal ---------------------------------------------------------------------------

bool RealPortal::Start(const PrivateBus& session, std::string& why)
{
    const std::string libexec = "/usr/libexec/";
    // All three programs are checked before anything is started.
    for (const char* program : {"xdg-desktop-portal", "xdg-desktop-portal-gtk", "xdg-permission-store"})
        if (access((libexec + program).c_str(), X_OK) != 0) {
            why = std::string(program) + " is not installed (Debian package of the same name)";
            return false;
        }
    // The GTK backend needs a display: an X server of its own.
    if (!xserver_.Start(why)) {
        why = "no X server for the portal's GTK backend: " + why;
        return false;
    }
    const std::string display = xserver_.Display();
    // WAYLAND_DISPLAY is emptied, so Child::Start removes it, and data and runtime folders sit
    // under the bus folder.
    const std::vector<std::pair<std::string, std::string>> env{{"DBUS_SESSION_BUS_ADDRESS", session.Address()},
                                                               {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                               {"DISPLAY", display},
                                                               {"WAYLAND_DISPLAY", ""},
                                                               {"GDK_BACKEND", "x11"},
                                                               {"XDG_DATA_HOME", session.Folder() + "/data"},
                                                               {"XDG_RUNTIME_DIR", session.Folder()}};
    const std::string log = session.Folder() + "/portal.out";
    struct Step {
        Child& child;
        const char* program;
        const char* name;
    };
    // Each program must own its name before the next starts; on a failure the ones already started
    // run on until their Child objects stop them.
    for (const Step& step : {Step{store_, "xdg-permission-store", "org.freedesktop.impl.portal.PermissionStore"},
                             Step{backend_, "xdg-desktop-portal-gtk", "org.freedesktop.impl.portal.desktop.gtk"},
                             Step{portal_, "xdg-desktop-portal", "org.freedesktop.portal.Desktop"}}) {
        // --replace lets each take its name even if another instance holds it on this bus.
        if (!step.child.Start(libexec + step.program, {"--replace"}, env, log, why))
            return false;
        if (!session.WaitForName(step.name)) {
            why = std::string(step.program) + " did not take its name on the bus: " + step.child.Output();
            return false;
        }
    }
    return true;
}

// --- PrivateDesktop ---------------------------------------------------------------------------

PrivateDesktop::~PrivateDesktop() = default;

bool PrivateDesktop::Start(std::optional<Answers> portalAnswers, std::optional<Answers> logindAnswers, std::string& why)
{
    // The session bus starts first; if it fails, the system bus is never started.
    if (!session.Start(why) || !system.Start(why))
        return false;
    if (portalAnswers && !portal.Start(Service::Portal, session, *portalAnswers, why))
        return false;
    if (logindAnswers && !logind.Start(Service::Logind, system, *logindAnswers, why))
        return false;
    sessionAddress_.emplace("DBUS_SESSION_BUS_ADDRESS", session.Address());
    systemAddress_.emplace("DBUS_SYSTEM_BUS_ADDRESS", system.Address());
    return true;
}

bool PrivateDesktop::StartSessionManager(std::string& why)
{
    sessionManagerRuns_ = sessionManager.Start(session, system, why);
    return sessionManagerRuns_;
}

bool PrivateDesktop::StartPowerManager(Answers answers, std::string& why)
{
    return powerManager.Start(Service::PowerManager, session, answers, why);
}

bool PrivateDesktop::StartStandInSessionManager(Answers answers, std::string& why)
{
    return standInSessionManager.Start(Service::SessionManager, session, answers, why);
}

bool PrivateDesktop::StartRealPortal(std::string& why)
{
    if (sessionManagerRuns_ && !screenSaver.Start(Service::ScreenSaver, session, Answers::Grant, why))
        return false;
    return realPortal.Start(session, why);
}

// The two variables a program under test needs to reach these buses rather than the user's own.
std::vector<std::pair<std::string, std::string>> PrivateDesktop::Environment() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", session.Address()}, {"DBUS_SYSTEM_BUS_ADDRESS", system.Address()}};
}

} // namespace nivora::test
