#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace nivora::test {

namespace {

// Session rules, but listening in the bus's own folder and with no service
// folders: a name nobody owns is an error at once, never a program started.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@FOLDER@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

PrivateBus::PrivateBus() = default;

PrivateBus::~PrivateBus()
{
    if (daemon_)
        Stop(*daemon_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateBus::Start(std::string& why)
{
    std::string base = (std::filesystem::temp_directory_path() / "nivora-bus-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        why = "no temporary folder for the bus";
        return false;
    }
    folder_ = base;
    std::string config = kConfig;
    config.replace(config.find("@FOLDER@"), 8, folder_);
    const std::string configPath = folder_ + "/bus.conf";
    std::ofstream(configPath) << config;
    daemon_ = std::make_unique<QProcess>();
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QString::fromStdString(configPath),
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_->waitForStarted(5000)) {
        why = "dbus-daemon does not start (is the dbus-daemon package installed?)";
        return false;
    }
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
    const QString name = QStringLiteral("nivora-test-bus-query");
    std::vector<std::string> clients;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name);
        const QStringList names = bus.interface()->registeredServiceNames().value();
        for (const QString& n : names)
            if (n.startsWith(QLatin1Char(':')) && n != bus.baseService())
                clients.push_back(n.toStdString());
    }
    QDBusConnection::disconnectFromBus(name);
    return clients;
}

PowerService::PowerService() = default;

PowerService::~PowerService()
{
    if (process_)
        Stop(*process_);
}

bool PowerService::Start(Service kind, const PrivateBus& bus, Answers answers, std::string& why)
{
    log_ = bus.Folder() + (kind == Service::Portal ? "/portal.log" : "/logind.log");
    static const char* kAnswers[] = {"grant", "never", "refuse", "late"};
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral(NIVORA_POWER_SERVICE),
                    {kind == Service::Portal ? QStringLiteral("portal") : QStringLiteral("logind"),
                     QString::fromStdString(bus.Address()), QString::fromStdString(log_),
                     QLatin1String(kAnswers[static_cast<int>(answers)])});
    if (!process_->waitForStarted(5000)) {
        why = "the test service does not start";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto lines = Lines(log_);
        if (std::find(lines.begin(), lines.end(), "ready") != lines.end())
            return true;
        if (process_->state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline) {
            why = "the test service did not get its name on the bus";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

int PowerService::Held() const
{
    return Count("held") - Count("released");
}

PrivateDesktop::~PrivateDesktop() = default;

bool PrivateDesktop::Start(std::optional<Answers> portalAnswers, std::optional<Answers> logindAnswers, std::string& why)
{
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

std::vector<std::pair<std::string, std::string>> PrivateDesktop::Environment() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", session.Address()}, {"DBUS_SYSTEM_BUS_ADDRESS", system.Address()}};
}

} // namespace nivora::test
