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
#include <optional>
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

const QString kSessionManager = QStringLiteral("org.gnome.SessionManager");
const QString kSessionManagerPath = QStringLiteral("/org/gnome/SessionManager");
const QString kSessionInhibitor = QStringLiteral("org.gnome.SessionManager.Inhibitor");
const QString kPowerManager = QStringLiteral("org.freedesktop.PowerManagement");
const QString kPowerManagerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kPowerManagerInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kLogind = QStringLiteral("org.freedesktop.login1");

QString NextConnectionName(const char* bus)
{
    static std::atomic<unsigned> serial = 0;
    return QStringLiteral("nivora-keep-awake-%1-%2").arg(QLatin1String(bus)).arg(++serial);
}

QString Describe(const QDBusMessage& reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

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

bool ListenForResponse(const QString& connection, const QString& request, QObject* receiver, bool listen)
{
    QDBusConnection bus(connection);
    const QString name = QStringLiteral("Response");
    const char* slot = SLOT(PortalResponse(uint, QVariantMap));
    return listen ? bus.connect(QString(), request, kPortalRequest, name, receiver, slot)
                  : bus.disconnect(QString(), request, kPortalRequest, name, receiver, slot);
}

void ClosePortalRequest(const QString& connection, const QString& request)
{
    Call(connection, kPortal, request, kPortalRequest, QStringLiteral("Close"), {}, kReleaseLimitMs);
}

// Whether the session manager lists a hold of suspend under Nivora's
// application id: IsInhibited says only that something holds, which another
// program may. Nothing where it cannot list them (no GetInhibitors): the
// caller falls back on IsInhibited. An inhibitor that goes while being read
// is passed over.
std::optional<bool> ListsOwnHold(const QString& connection)
{
    const QDBusMessage listed = Call(connection, kSessionManager, kSessionManagerPath, kSessionManager,
                                     QStringLiteral("GetInhibitors"), {}, kAnswerLimitMs);
    if (IsError(listed))
        return std::nullopt;
    const auto inhibitors = qdbus_cast<QList<QDBusObjectPath>>(listed.arguments().value(0));
    for (const QDBusObjectPath& inhibitor : inhibitors) {
        const auto ask = [&](const char* method) {
            return Call(connection, kSessionManager, inhibitor.path(), kSessionInhibitor, QLatin1String(method), {},
                        kAnswerLimitMs);
        };
        const QDBusMessage appId = ask("GetAppId");
        if (IsError(appId) || appId.arguments().value(0).toString() != QLatin1String(NIVORA_APP_ID))
            continue;
        const QDBusMessage flags = ask("GetFlags");
        if (!IsError(flags) && (flags.arguments().value(0).toUInt() & kSuspendFlag))
            return true;
    }
    return false;
}

} // namespace

Hold::Hold(Request request) : request_(std::move(request)) {}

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
    sessionManager_ = sessionBus && HasOwner(session_, kSessionManager);
    const bool powerManager = sessionBus && HasOwner(session_, kPowerManager);
    if (sessionBus && Sandboxed())
        plan_.push_back(Way::Portal);
    if (sessionManager_)
        plan_.push_back(Way::SessionManager);
    if (powerManager)
        plan_.push_back(Way::PowerManager);
    if (sessionBus && !Sandboxed() && !sessionManager_ && !powerManager)
        plan_.push_back(Way::Portal);
    plan_.push_back(Way::Logind);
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
    if (!session_.isEmpty())
        return true;
    const QString address = SessionBusAddress();
    if (address.isEmpty()) {
        why = QStringLiteral("none");
        return false;
    }
    if (!BusAnswers(address, kBusLimitMs, why))
        return false;
    session_ = NextConnectionName("session");
    // Not the dialog's thread: it may wait here, for as long as libdbus does.
    const QDBusConnection bus = QDBusConnection::connectToBus(address, session_);
    if (bus.isConnected())
        return true;
    why = Describe(bus.lastError());
    Disconnect(session_);
    return false;
}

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
    const Way way = plan_.front();
    plan_.pop_front();
    switch (way) {
    case Way::SessionManager: AskSessionManager(); break;
    case Way::PowerManager: AskPowerManager(); break;
    case Way::Portal: AskPortal(); break;
    case Way::Logind: AskLogind(); break;
    }
}

void Hold::Failed(const char* way, const QString& why)
{
    tried_ << QStringLiteral("%1: %2").arg(QLatin1String(way), why);
    Next();
}

void Hold::AskSessionManager()
{
    QString why;
    if (!ConnectSession(why))
        return Failed("session manager", why);
    const QDBusPendingCall question = Ask(session_, kSessionManager, kSessionManagerPath, kSessionManager,
                                          QStringLiteral("Inhibit"),
                                          {QStringLiteral(NIVORA_APP_ID), 0u, request_.why, kSuspendFlag}, kAnswerLimitMs);
    if (!question.isFinished()) {
        HandQuestionOn(question);
        return Failed("session manager", QStringLiteral("no answer within %1 s").arg(kAnswerLimitMs / 1000));
    }
    const QDBusMessage reply = question.reply();
    if (IsError(reply))
        return Failed("session manager", Describe(reply));
    cookie_ = reply.arguments().value(0).toUInt();
    QString notHeld;
    if (const std::optional<bool> own = ListsOwnHold(session_)) {
        if (!*own)
            notHeld = QStringLiteral("no hold of ours listed after Inhibit");
    } else {
        const QDBusMessage held = Call(session_, kSessionManager, kSessionManagerPath, kSessionManager,
                                       QStringLiteral("IsInhibited"), {kSuspendFlag}, kAnswerLimitMs);
        if (IsError(held) || !held.arguments().value(0).toBool())
            notHeld = IsError(held) ? Describe(held) : QStringLiteral("suspend not held after Inhibit");
    }
    if (!notHeld.isEmpty()) {
        Call(session_, kSessionManager, kSessionManagerPath, kSessionManager, QStringLiteral("Uninhibit"), {cookie_},
             kReleaseLimitMs);
        return Failed("session manager", notHeld);
    }
    Held(Way::SessionManager);
}

void Hold::AskPowerManager()
{
    QString why;
    if (!ConnectSession(why))
        return Failed("power manager", why);
    const QDBusPendingCall question = Ask(session_, kPowerManager, kPowerManagerPath, kPowerManagerInterface,
                                          QStringLiteral("Inhibit"), {request_.who, request_.why}, kAnswerLimitMs);
    if (!question.isFinished()) {
        HandQuestionOn(question);
        return Failed("power manager", QStringLiteral("no answer within %1 s").arg(kAnswerLimitMs / 1000));
    }
    const QDBusMessage reply = question.reply();
    if (IsError(reply))
        return Failed("power manager", Describe(reply));
    cookie_ = reply.arguments().value(0).toUInt();
    const QDBusMessage held = Call(session_, kPowerManager, kPowerManagerPath, kPowerManagerInterface,
                                   QStringLiteral("HasInhibit"), {}, kAnswerLimitMs);
    if (IsError(held) || !held.arguments().value(0).toBool()) {
        Call(session_, kPowerManager, kPowerManagerPath, kPowerManagerInterface, QStringLiteral("UnInhibit"), {cookie_},
             kReleaseLimitMs);
        return Failed("power manager", IsError(held) ? Describe(held) : QStringLiteral("suspend not held after Inhibit"));
    }
    Held(Way::PowerManager);
}

void Hold::AskPortal()
{
    QString why;
    if (!ConnectSession(why))
        return Failed("portal", why);
    static std::atomic<unsigned> serial = 0;
    const QString token = QStringLiteral("nivora%1").arg(++serial);
    // The request's path follows from our name and the token; listening
    // before asking means no Response can slip past.
    QString sender = QDBusConnection(session_).baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    portalRequest_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    ListenForResponse(session_, portalRequest_, this, true);
    stage_ = Stage::WaitingForPortal;
    portalLimit_ = new QTimer(this);
    portalLimit_->setSingleShot(true);
    connect(portalLimit_, &QTimer::timeout, this,
            [this] { PortalRefusedOrSilent(QStringLiteral("no answer within %1 s").arg(kAnswerLimitMs / 1000)); });
    portalLimit_->start(kAnswerLimitMs);
    const QVariantMap options{{QStringLiteral("reason"), request_.why}, {QStringLiteral("handle_token"), token}};
    const QDBusMessage reply = Call(session_, kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                    QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"),
                                    {QString(), kSuspendFlag, options}, kAnswerLimitMs);
    if (IsError(reply) && !IsSilence(reply)) {
        // Refused outright: no request was made.
        ListenForResponse(session_, portalRequest_, this, false);
        portalRequest_.clear();
        delete portalLimit_;
        portalLimit_ = nullptr;
        stage_ = Stage::Asking;
        return Failed("portal", Describe(reply));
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
    delete portalLimit_;
    portalLimit_ = nullptr;
    ListenForResponse(session_, portalRequest_, this, false);
    stage_ = Stage::Asking;
    if (response != 0) {
        portalRequest_.clear();
        return Failed("portal", QStringLiteral("response %1").arg(response));
    }
    // The portal's backend may answer 0 for a hold its session manager
    // refused; where the session manager is in sight, it has the last word.
    if (sessionManager_) {
        const QDBusMessage held = Call(session_, kSessionManager, kSessionManagerPath, kSessionManager,
                                       QStringLiteral("IsInhibited"), {kSuspendFlag}, kAnswerLimitMs);
        if (IsError(held) || !held.arguments().value(0).toBool()) {
            ClosePortalRequest(session_, portalRequest_);
            portalRequest_.clear();
            return Failed("portal", QStringLiteral("granted, but the session manager holds nothing"));
        }
    }
    Held(Way::Portal);
}

void Hold::PortalRefusedOrSilent(const QString& why)
{
    if (stage_ != Stage::WaitingForPortal)
        return;
    portalLimit_->deleteLater();
    portalLimit_ = nullptr;
    stage_ = Stage::Asking;
    HandPortalQuestionOn();
    Failed("portal", why);
}

void Hold::HandPortalQuestionOn()
{
    ListenForResponse(session_, portalRequest_, this, false);
    new LateAnswer(session_, portalRequest_, parent());
    // The connection goes with the question; a later step opens its own.
    session_.clear();
    portalRequest_.clear();
}

void Hold::HandQuestionOn(const QDBusPendingCall& question)
{
    new LateAnswer(session_, question, parent());
    session_.clear();
}

void Hold::AskLogind()
{
    QString failure;
    lock_ = TakeLogindLock(QStringLiteral("sleep"), request_.who, request_.why, failure);
    if (lock_ < 0)
        return Failed("logind", failure);
    Held(Way::Logind);
}

void Hold::Held(Way way)
{
    holder_ = way;
    stage_ = Stage::Held;
    if (!Wanted())
        LetGo();
}

void Hold::LetGo()
{
    switch (holder_) {
    case Way::SessionManager:
        Call(session_, kSessionManager, kSessionManagerPath, kSessionManager, QStringLiteral("Uninhibit"), {cookie_},
             kReleaseLimitMs);
        break;
    case Way::PowerManager:
        Call(session_, kPowerManager, kPowerManagerPath, kPowerManagerInterface, QStringLiteral("UnInhibit"),
             {cookie_}, kReleaseLimitMs);
        break;
    case Way::Portal: ClosePortalRequest(session_, portalRequest_); break;
    case Way::Logind:
        ::close(lock_);
        lock_ = -1;
        break;
    }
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
        ClosePortalRequest(connection_, request_);
    deleteLater();
}

int TakeLogindLock(const QString& what, const QString& who, const QString& why, QString& failure)
{
    const QString address = SystemBusAddress();
    if (address.isEmpty()) {
        failure = QStringLiteral("no system bus");
        return -1;
    }
    if (!BusAnswers(address, kBusLimitMs, failure))
        return -1;
    QString system = NextConnectionName("system");
    const QDBusConnection bus = QDBusConnection::connectToBus(address, system);
    if (!bus.isConnected())
        failure = Describe(bus.lastError());
    else if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        failure = QStringLiteral("the system bus does not pass file descriptors");
    QDBusMessage reply;
    if (failure.isEmpty()) {
        reply = Call(system, kLogind, QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                     {what, who, why, QStringLiteral("block")}, kAnswerLimitMs);
        if (IsError(reply))
            failure = Describe(reply);
    }
    // The lock is the descriptor itself; the connection has done its part.
    int lock = -1;
    const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (failure.isEmpty() && fd.isValid())
        lock = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    Disconnect(system);
    if (failure.isEmpty() && lock < 0)
        failure = QStringLiteral("no file descriptor");
    return failure.isEmpty() ? lock : -1;
}

} // namespace nivora::power
