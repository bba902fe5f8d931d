#include "Hold.h"

#include "BusAddress.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace nivora::power {

namespace {

// A portal that is being started on demand answers within a second or two;
// one that has not answered by then is treated as absent, and closing our
// connection withdraws the question.
constexpr int kAnswerLimitMs = 5000;
constexpr int kReleaseLimitMs = 2000;
// org.freedesktop.portal.Inhibit's flag for suspend; logout, user switch
// and idle (the screen saver) stay allowed.
constexpr uint kSuspendFlag = 4;

QString NextConnectionName(const char* bus)
{
    static unsigned serial = 0;
    return QStringLiteral("nivora-keep-awake-%1-%2").arg(QLatin1String(bus)).arg(++serial);
}

QString Describe(const QDBusError& error)
{
    return error.message().isEmpty() ? error.name() : error.message();
}

} // namespace

Hold::Hold(QString who, QString why) : who_(std::move(who)), why_(std::move(why)) {}

Hold::~Hold()
{
    // Watchers first: their pending calls must not outlive the connections.
    qDeleteAll(findChildren<QDBusPendingCallWatcher*>());
    if (lock_ >= 0)
        ::close(lock_);
    Disconnect(sessionConnection_);
    Disconnect(systemConnection_);
}

void Hold::Start()
{
    AskPortal();
}

void Hold::Release()
{
    wanted_ = false;
    if (stage_ == Stage::HeldByPortal || stage_ == Stage::HeldByLogind)
        LetGo();
}

void Hold::AskPortal()
{
    const QString address = SessionBusAddress();
    if (address.isEmpty()) {
        portalFailure_ = QStringLiteral("no session bus");
        AskLogind();
        return;
    }
    sessionConnection_ = NextConnectionName("session");
    QDBusConnection bus = QDBusConnection::connectToBus(address, sessionConnection_);
    if (!bus.isConnected()) {
        portalFailure_ = Describe(bus.lastError());
        Disconnect(sessionConnection_);
        AskLogind();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << kSuspendFlag << QVariantMap{{QStringLiteral("reason"), why_}};
    stage_ = Stage::AskingPortal;
    Watch(bus.asyncCall(call, kAnswerLimitMs), [this](const QDBusPendingCallWatcher& a) { PortalAnswered(a); });
}

void Hold::PortalAnswered(const QDBusPendingCallWatcher& answer)
{
    const QDBusPendingReply<QDBusObjectPath> reply = answer;
    if (reply.isError()) {
        portalFailure_ = Describe(reply.error());
        // A late answer may still grant a request on this connection;
        // closing it takes that back too.
        Disconnect(sessionConnection_);
        if (wanted_)
            AskLogind();
        else
            Finish();
        return;
    }
    request_ = reply.value().path();
    stage_ = Stage::HeldByPortal;
    if (!wanted_)
        LetGo();
}

void Hold::AskLogind()
{
    const QString address = SystemBusAddress();
    QString failure;
    if (address.isEmpty())
        failure = QStringLiteral("no system bus");
    QDBusConnection bus(QString{});
    if (failure.isEmpty()) {
        systemConnection_ = NextConnectionName("system");
        bus = QDBusConnection::connectToBus(address, systemConnection_);
        if (!bus.isConnected())
            failure = Describe(bus.lastError());
        else if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
            failure = QStringLiteral("the system bus does not pass file descriptors");
    }
    if (!failure.isEmpty()) {
        ReportFailureOnce(QStringLiteral("portal: %1; logind: %2").arg(portalFailure_, failure));
        Finish();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("block");
    stage_ = Stage::AskingLogind;
    Watch(bus.asyncCall(call, kAnswerLimitMs), [this](const QDBusPendingCallWatcher& a) { LogindAnswered(a); });
}

void Hold::LogindAnswered(const QDBusPendingCallWatcher& answer)
{
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
    // The lock is the descriptor itself; the connection has done its part.
    Disconnect(systemConnection_);
    if (reply.isError() || !reply.value().isValid()) {
        const QString failure = reply.isError() ? Describe(reply.error()) : QStringLiteral("no file descriptor");
        if (wanted_)
            ReportFailureOnce(QStringLiteral("portal: %1; logind: %2").arg(portalFailure_, failure));
        Finish();
        return;
    }
    lock_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    stage_ = Stage::HeldByLogind;
    if (!wanted_ || lock_ < 0)
        LetGo();
}

void Hold::LetGo()
{
    if (stage_ == Stage::HeldByLogind) {
        if (lock_ >= 0)
            ::close(lock_);
        lock_ = -1;
        Finish();
        return;
    }
    stage_ = Stage::Releasing;
    QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), request_,
                                                        QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Close"));
    // Whatever the answer, closing the connection afterwards releases too.
    Watch(QDBusConnection(sessionConnection_).asyncCall(close, kReleaseLimitMs),
          [this](const QDBusPendingCallWatcher&) { Finish(); });
}

void Hold::Finish()
{
    stage_ = Stage::Done;
    Disconnect(sessionConnection_);
    Disconnect(systemConnection_);
    deleteLater();
}

void Hold::Watch(const QDBusPendingCall& call, std::function<void(const QDBusPendingCallWatcher&)> then)
{
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [then = std::move(then)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        then(*w);
    });
}

void Hold::Disconnect(QString& name)
{
    if (name.isEmpty())
        return;
    QDBusConnection::disconnectFromBus(name);
    name.clear();
}

} // namespace nivora::power
