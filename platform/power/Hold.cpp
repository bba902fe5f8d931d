#include "Hold.h"

#include "BusAddress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QThread>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QTimer>
#include <QVariantMap>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

#ifndef NIVORA_APP_ID
#error "NIVORA_APP_ID (the AppStream id) must come from the build"
#endif

namespace nivora::power {

namespace {

// A service being started on demand answers within a second or two; one
// that has not answered by then is passed over for the next.
constexpr int kAnswerLimitMs = 5000;
constexpr int kReleaseLimitMs = 2000;
constexpr int kBusLimitMs = 2000;
// The flag for suspend, the same for the session manager and the portal;
// logout, user switch and idle (the screen saver) stay allowed.
constexpr uint kSuspendFlag = 4;

const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");

const QString kNoAnswer = QStringLiteral("no answer within %1 s").arg(kAnswerLimitMs / 1000);

QString NextConnectionName(const char* bus)
{
    static std::atomic<unsigned> serial = 0;
    return QStringLiteral("nivora-keep-awake-%1-%2").arg(QLatin1String(bus)).arg(++serial);
}

// Also of an error reply, which converts.
QString Describe(const QDBusError& error)
{
    return error.message().isEmpty() ? error.name() : error.message();
}

// Waits here, on the keep-awake thread, at most `limitMs`.
QDBusMessage Call(const QString& connection, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments, int limitMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection(connection).call(call, QDBus::Block, limitMs);
}

// Asks with no limit of its own and waits here, on the keep-awake thread, at
// most `limitMs`. A question still unanswered then is returned unfinished:
// its own reply, whenever it comes, is the one that shows it was dealt with.
// (Replies reach the connection on the bus's own thread, so none is missed
// while this waits.)
QDBusPendingCall Ask(const QString& connection, const QString& service, const QString& path, const QString& interface,
                     const QString& method, const QVariantList& arguments, int limitMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection(connection).asyncCall(call, std::numeric_limits<int>::max());
    for (const QDeadlineTimer deadline(limitMs); !pending.isFinished() && !deadline.hasExpired();)
        QThread::msleep(2);
    return pending;
}

bool IsError(const QDBusMessage& reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

// No answer within the limit: the question may still be granted later.
bool IsSilence(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
           && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply");
}

bool HasOwner(const QString& connection, const QString& name)
{
    const QDBusMessage reply = Call(connection, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {name},
                                    kBusLimitMs);
    return !IsError(reply) && reply.arguments().value(0).toBool();
}

// The sandboxes whose programs reach the desktop through the portal alone.
bool Sandboxed()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || !qEnvironmentVariableIsEmpty("SNAP");
}

void Disconnect(QString& name)
{
    if (name.isEmpty())
        return;
    QDBusConnection::disconnectFromBus(name);
    name.clear();
}

// A connection of its own to the bus at `address`: its name, or empty with
// `why` (`none` when there is no address). Never on the dialog's thread: it
// may wait here, for as long as libdbus does.
QString Connect(const QString& address, const char* bus, const QString& none, QString& why)
{
    if (address.isEmpty()) {
        why = none;
        return QString();
    }
    if (!BusAnswers(address, kBusLimitMs, why))
        return QString();
    QString name = NextConnectionName(bus);
    const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    if (!connection.isConnected()) {
        why = Describe(connection.lastError());
        Disconnect(name);
    }
    return name;
}

bool ListenForResponse(const QString& connection, const QString& request, QObject* receiver, bool listen)
{
    QDBusConnection bus(connection);
    const QString name = QStringLiteral("Response");
    const char* slot = SLOT(PortalResponse(uint, QVariantMap));
    return listen ? bus.connect(QString(), request, kPortalRequest, name, receiver, slot)
                  : bus.disconnect(QString(), request, kPortalRequest, name, receiver, slot);
}

} // namespace

// One row per service that can hold suspend back: where it is, how it is
// asked, how its grant is confirmed and how it is let go. Where a service
// truly differs, its row names a step of Hold's own.
struct Service {
    const char* label;  // as the line on stderr names it
    QDBusConnection::BusType bus;
    const char* name;
    const char* path;
    const char* interface;
    const char* take;     // the method that asks for a hold
    const char* release = nullptr;  // the method that lets go: given the cookie, or on the portal's request
    QVariantList (*arguments)(const Request& asked, const QString& token) = nullptr;
    // Asks, then calls Granted() or Failed(), at once or when the answer comes.
    void (Hold::*ask)();
    // Whether the grant really holds, else why not; none: the grant is proof.
    bool (Hold::*confirm)(QString& why) = nullptr;
    void (Hold::*letGo)();

    static const Service kSessionManager, kPowerManager, kPortal, kLogind;
};

const Service Service::kSessionManager{
    .label = "session manager", .bus = QDBusConnection::SessionBus,
    .name = "org.gnome.SessionManager", .path = "/org/gnome/SessionManager", .interface = "org.gnome.SessionManager",
    .take = "Inhibit", .release = "Uninhibit",
    .arguments = [](const Request& asked, const QString&) {
        return QVariantList{QStringLiteral(NIVORA_APP_ID), 0u, asked.why, kSuspendFlag};
    },
    .ask = &Hold::AskForCookie, .confirm = &Hold::ConfirmOwnHold, .letGo = &Hold::ReturnCookie};

const Service Service::kPowerManager{
    .label = "power manager", .bus = QDBusConnection::SessionBus,
    .name = "org.freedesktop.PowerManagement", .path = "/org/freedesktop/PowerManagement/Inhibit",
    .interface = "org.freedesktop.PowerManagement.Inhibit", .take = "Inhibit", .release = "UnInhibit",
    .arguments = [](const Request& asked, const QString&) { return QVariantList{asked.who, asked.why}; },
    .ask = &Hold::AskForCookie, .confirm = &Hold::ConfirmByHasInhibit, .letGo = &Hold::ReturnCookie};

const Service Service::kPortal{
    .label = "portal", .bus = QDBusConnection::SessionBus,
    .name = "org.freedesktop.portal.Desktop", .path = "/org/freedesktop/portal/desktop",
    .interface = "org.freedesktop.portal.Inhibit", .take = "Inhibit", .release = "Close",
    .arguments = [](const Request& asked, const QString& token) {
        const QVariantMap options{{QStringLiteral("reason"), asked.why}, {QStringLiteral("handle_token"), token}};
        return QVariantList{QString(), kSuspendFlag, options};
    },
    .ask = &Hold::AskPortal, .confirm = &Hold::ConfirmBySessionManager, .letGo = &Hold::ClosePortalRequest};

// Its lock is a file descriptor, taken on a connection of its own by
// TakeLogindLock, which the lid lock shares and which builds the arguments.
const Service Service::kLogind{
    .label = "logind", .bus = QDBusConnection::SystemBus,
    .name = "org.freedesktop.login1", .path = "/org/freedesktop/login1",
    .interface = "org.freedesktop.login1.Manager", .take = "Inhibit",
    .ask = &Hold::TakeDescriptor, .letGo = &Hold::CloseDescriptor};

namespace {

void CloseRequest(const QString& connection, const QString& request)
{
    Call(connection, Service::kPortal.name, request, kPortalRequest, Service::kPortal.release, {}, kReleaseLimitMs);
}

// Whether `method` of `service` answers true; else why not: its error, or
// that suspend is not held.
bool Affirms(const QString& connection, const Service& service, const char* method, const QVariantList& arguments,
             QString& why)
{
    const QDBusMessage held = Call(connection, service.name, service.path, service.interface, QLatin1String(method),
                                   arguments, kAnswerLimitMs);
    if (!IsError(held) && held.arguments().value(0).toBool())
        return true;
    why = IsError(held) ? Describe(held) : QStringLiteral("suspend not held after Inhibit");
    return false;
}

} // namespace

Hold::Hold(Request request) : request_(std::move(request))
{
    portalLimit_.setSingleShot(true);
    connect(&portalLimit_, &QTimer::timeout, this, &Hold::PortalSilent);
}

Hold::~Hold()
{
    if (lock_ >= 0)
        ::close(lock_);
    // Closing the connection is itself a release for every service asked on it.
    Disconnect(session_);
}

void Hold::Start()
{
    stage_ = Stage::Asking;
    // Let go before the first question: no bus is even connected to.
    if (!Wanted())
        return Finish();
    QString why;
    const bool sessionBus = ConnectSession(why);
    if (!sessionBus)
        tried_ << QStringLiteral("session bus: ") + why;
    sessionManager_ = sessionBus && HasOwner(session_, Service::kSessionManager.name);
    const bool powerManager = sessionBus && HasOwner(session_, Service::kPowerManager.name);
    if (sessionBus && Sandboxed())
        plan_.push_back(&Service::kPortal);
    if (sessionManager_)
        plan_.push_back(&Service::kSessionManager);
    if (powerManager)
        plan_.push_back(&Service::kPowerManager);
    if (sessionBus && !Sandboxed() && !sessionManager_ && !powerManager)
        plan_.push_back(&Service::kPortal);
    plan_.push_back(&Service::kLogind);
    Next();
}

void Hold::Release()
{
    request_.wanted->store(false);
    if (stage_ == Stage::Held)
        LetGo();
}

bool Hold::ConnectSession(QString& why)
{
    if (session_.isEmpty())
        session_ = Connect(SessionBusAddress(), "session", QStringLiteral("none"), why);
    return !session_.isEmpty();
}

// The one path through the table: the next row is asked; its answer leads
// to Granted() or back here through Failed().
void Hold::Next()
{
    if (!Wanted()) {
        Finish();
        return;
    }
    if (plan_.empty()) {
        ReportFailureOnce(tried_.join(QStringLiteral("; ")));
        Finish();
        return;
    }
    service_ = plan_.front();
    plan_.pop_front();
    QString why;
    if (service_->bus == QDBusConnection::SessionBus && !ConnectSession(why))
        return Failed(why);
    (this->*service_->ask)();
}

void Hold::Failed(const QString& why)
{
    tried_ << QStringLiteral("%1: %2").arg(QLatin1String(service_->label), why);
    Next();
}

void Hold::Granted()
{
    QString why;
    if (service_->confirm && !(this->*service_->confirm)(why)) {
        (this->*service_->letGo)();
        return Failed(why);
    }
    stage_ = Stage::Held;
    if (!Wanted())
        LetGo();
}

void Hold::LetGo()
{
    (this->*service_->letGo)();
    Finish();
}

void Hold::Finish()
{
    if (stage_ == Stage::Done)
        return;
    stage_ = Stage::Done;
    Disconnect(session_);
    HoldFinished();
    deleteLater();
}

// The services whose reply is a cookie, which lets go when given back.
void Hold::AskForCookie()
{
    const Service& s = *service_;
    const QDBusPendingCall question =
        Ask(session_, s.name, s.path, s.interface, s.take, s.arguments(request_, QString()), kAnswerLimitMs);
    if (!question.isFinished()) {
        // The connection goes with the question; a later step opens its own.
        new LateAnswer(session_, question, parent());
        session_.clear();
        return Failed(kNoAnswer);
    }
    const QDBusMessage reply = question.reply();
    if (IsError(reply))
        return Failed(Describe(reply));
    cookie_ = reply.arguments().value(0).toUInt();
    Granted();
}

void Hold::ReturnCookie()
{
    const Service& s = *service_;
    Call(session_, s.name, s.path, s.interface, s.release, {cookie_}, kReleaseLimitMs);
}

// Whether the session manager lists a hold of suspend under Nivora's
// application id: IsInhibited says only that something holds, which another
// program may, so it is asked only where the inhibitors cannot be listed.
// An inhibitor that goes while being read is passed over.
bool Hold::ConfirmOwnHold(QString& why)
{
    const Service& s = Service::kSessionManager;
    const QDBusMessage listed = Call(session_, s.name, s.path, s.interface, QStringLiteral("GetInhibitors"), {},
                                     kAnswerLimitMs);
    if (IsError(listed))
        return Affirms(session_, s, "IsInhibited", {kSuspendFlag}, why);
    const auto inhibitors = qdbus_cast<QList<QDBusObjectPath>>(listed.arguments().value(0));
    for (const QDBusObjectPath& inhibitor : inhibitors) {
        const auto ask = [&](const char* method) {
            return Call(session_, s.name, inhibitor.path(), QStringLiteral("org.gnome.SessionManager.Inhibitor"),
                        QLatin1String(method), {}, kAnswerLimitMs);
        };
        const QDBusMessage appId = ask("GetAppId");
        if (IsError(appId) || appId.arguments().value(0).toString() != QLatin1String(NIVORA_APP_ID))
            continue;
        const QDBusMessage flags = ask("GetFlags");
        if (!IsError(flags) && (flags.arguments().value(0).toUInt() & kSuspendFlag))
            return true;
    }
    why = QStringLiteral("no hold of ours listed after Inhibit");
    return false;
}

bool Hold::ConfirmByHasInhibit(QString& why)
{
    return Affirms(session_, *service_, "HasInhibit", {}, why);
}

void Hold::AskPortal()
{
    const Service& s = *service_;
    static std::atomic<unsigned> serial = 0;
    const QString token = QStringLiteral("nivora%1").arg(++serial);
    // The request's path follows from our name and the token; listening
    // before asking means no Response can slip past.
    QString sender = QDBusConnection(session_).baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    portalRequest_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    ListenForResponse(session_, portalRequest_, this, true);
    stage_ = Stage::WaitingForPortal;
    portalLimit_.start(kAnswerLimitMs);
    const QDBusMessage reply =
        Call(session_, s.name, s.path, s.interface, s.take, s.arguments(request_, token), kAnswerLimitMs);
    if (IsError(reply) && !IsSilence(reply)) {
        // Refused outright: no request was made.
        StopWaitingForPortal();
        portalRequest_.clear();
        return Failed(Describe(reply));
    }
    const QString handed = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handed.isEmpty() && handed != portalRequest_) {
        // A portal that ignores the token.
        ListenForResponse(session_, portalRequest_, this, false);
        portalRequest_ = handed;
        ListenForResponse(session_, portalRequest_, this, true);
    }
    // Silence on the call itself is treated as silence on the request: the
    // limit decides.
}

void Hold::PortalResponse(uint response, const QVariantMap&)
{
    if (stage_ != Stage::WaitingForPortal)
        return;
    StopWaitingForPortal();
    if (response != 0) {
        portalRequest_.clear();
        return Failed(QStringLiteral("response %1").arg(response));
    }
    Granted();
}

// The portal's backend may answer 0 for a hold its session manager refused;
// where the session manager is in sight, it has the last word.
bool Hold::ConfirmBySessionManager(QString& why)
{
    if (!sessionManager_ || Affirms(session_, Service::kSessionManager, "IsInhibited", {kSuspendFlag}, why))
        return true;
    why = QStringLiteral("granted, but the session manager holds nothing");
    return false;
}

void Hold::ClosePortalRequest()
{
    CloseRequest(session_, portalRequest_);
}

// Silent past the limit: passed over, with its connection, to a LateAnswer.
void Hold::PortalSilent()
{
    if (stage_ != Stage::WaitingForPortal)
        return;
    StopWaitingForPortal();
    new LateAnswer(session_, portalRequest_, parent());
    session_.clear();
    portalRequest_.clear();
    Failed(kNoAnswer);
}

void Hold::StopWaitingForPortal()
{
    portalLimit_.stop();
    ListenForResponse(session_, portalRequest_, this, false);
    stage_ = Stage::Asking;
}

void Hold::TakeDescriptor()
{
    QString failure;
    lock_ = TakeLogindLock(QStringLiteral("sleep"), request_.who, request_.why, failure);
    if (lock_ < 0)
        return Failed(failure);
    Granted();
}

void Hold::CloseDescriptor()
{
    ::close(lock_);
    lock_ = -1;
}

LateAnswer::LateAnswer(QString connection, QString request, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), request_(std::move(request))
{
    LateAnswerBegun();
    ListenForResponse(connection_, request_, this, true);
}

LateAnswer::LateAnswer(QString connection, const QDBusPendingCall& question, QObject* parent)
    : QObject(parent), connection_(std::move(connection))
{
    LateAnswerBegun();
    // Its own reply, and nothing else, shows the question was dealt with: a
    // service need not answer one connection's calls in order.
    auto* answer = new QDBusPendingCallWatcher(question, this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this] { deleteLater(); });
}

LateAnswer::~LateAnswer()
{
    if (!request_.isEmpty())
        ListenForResponse(connection_, request_, this, false);
    // Watchers first: their calls must not outlive the connection.
    qDeleteAll(findChildren<QDBusPendingCallWatcher*>());
    Disconnect(connection_);
    LateAnswerEnded();
}

void LateAnswer::PortalResponse(uint response, const QVariantMap&)
{
    // Granted after all: nobody wants it any more.
    if (response == 0)
        CloseRequest(connection_, request_);
    deleteLater();
}

int TakeLogindLock(const QString& what, const QString& who, const QString& why, QString& failure)
{
    QString system = Connect(SystemBusAddress(), "system", QStringLiteral("no system bus"), failure);
    if (system.isEmpty())
        return -1;
    int lock = -1;
    if (!(QDBusConnection(system).connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        failure = QStringLiteral("the system bus does not pass file descriptors");
    } else {
        const Service& s = Service::kLogind;
        const QDBusMessage reply =
            Call(system, s.name, s.path, s.interface, s.take, {what, who, why, QStringLiteral("block")}, kAnswerLimitMs);
        const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (IsError(reply))
            failure = Describe(reply);
        else if (!fd.isValid() || (lock = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0)) < 0)
            failure = QStringLiteral("no file descriptor");
    }
    // The lock is the descriptor itself; the connection has done its part.
    Disconnect(system);
    return lock;
}

} // namespace nivora::power
