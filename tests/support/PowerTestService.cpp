// Stand-ins, on a bus the tests start, for the services that cannot run
// here (or cannot be made to misbehave): GNOME's session manager
// (org.gnome.SessionManager, as gnome-session 43 lists its inhibitors), KDE's
// power manager (org.freedesktop.PowerManagement), logind's
// Manager.Inhibit, a desktop portal's Inhibit that behaves as
// xdg-desktop-portal does, and GNOME's screen saver name (which the portal's
// GTK backend looks for beside the session manager). Each refuses what the
// real service refuses. It logs every question and every release, one line
// each, to a file the test reads:
//   ready                          the service name is owned
//   inhibit <a>|<b>|<c>[|<d>]      a question, its arguments as received
//   held                           a hold was granted (the answer sent)
//   released close|gone|uninhibit  Close/UnInhibit called; the asker left
//   released                       logind: the lock's descriptor closed
//
//   nivora_test_power_service sessionmanager|portal|logind|powermanager|screensaver <bus address> <log file> [answers [sessions]]
// answers: grant (the default); never (no answer; the portal: no Response);
// refuse (an error reply); late (granted a second later); response2 (the
// portal's Response is 2); stalled (the portal's Response 0 comes only once
// the file <log file>.go exists: as late as the test wants); outoforder
// (Inhibit answered, granted, only after seven seconds, every later
// question at once); lost (the
// session manager: another application holds suspend from the start, and
// each hold asked for is gone as soon as its cookie is sent).
// sessions: logind's users with a local session, uids separated by commas
// (may be empty); the stand-in's own user by default.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace {

const QString kBus = QStringLiteral("service");
std::FILE* g_log = nullptr;
QString g_answers;
QString g_goFile;  // <log file>.go: a stalled portal answers once it exists

void Log(const QString& line)
{
    std::fprintf(g_log, "%s\n", line.toUtf8().constData());
    std::fflush(g_log);
}

bool Answering(const char* mode)
{
    return g_answers == QLatin1String(mode);
}

void SendError(const QDBusMessage& question, const QString& name, const QString& text)
{
    QDBusConnection(kBus).send(question.createErrorReply(name, text));
}

// Answers a question now, later, with an error or never, as the test chose.
void Answer(const QDBusMessage& question, std::function<QVariant()> grant)
{
    question.setDelayedReply(true);
    if (Answering("never"))
        return;
    if (Answering("refuse")) {
        SendError(question, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("refused"));
        return;
    }
    // Logged before the answer goes: an asker that has its answer finds it
    // in the log.
    auto send = [question, grant] {
        const QDBusMessage reply = question.createReply(grant());
        Log(QStringLiteral("held"));
        QDBusConnection(kBus).send(reply);
    };
    if (Answering("late"))
        QTimer::singleShot(1000, send);
    else if (Answering("outoforder"))
        QTimer::singleShot(7000, send);
    else
        send();
}

bool Connected(const QString& name)
{
    return QDBusConnection(kBus).interface()->isServiceRegistered(name);
}

// Calls `gone` with each unique name that leaves the bus.
class Departures : public QObject {
public:
    explicit Departures(std::function<void(const QString&)> gone)
    {
        watcher.setConnection(QDBusConnection(kBus));
        watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, std::move(gone));
    }
    void Watch(const QString& name) { watcher.addWatchedService(name); }

private:
    QDBusServiceWatcher watcher;
};

class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(QString path, QString owner) : path(std::move(path)), owner(std::move(owner)) {}
    void Drop(const char* why)
    {
        Log(QStringLiteral("released ") + QLatin1String(why));
        QDBusConnection(kBus).unregisterObject(path);
        deleteLater();
    }
    const QString path;
    const QString owner;

public slots:
    void Close() { Drop("close"); }
};

// As xdg-desktop-portal: Inhibit answers at once with the request's path
// (from the caller's name and its handle_token), and the outcome comes as
// the request's Response signal, to the caller alone. The request of a
// grant lives until Close or until its caller leaves.
class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    Portal()
        : departures([this](const QString& name) {
              for (auto it = requests.begin(); it != requests.end();) {
                  if (it->second && it->second->owner == name) {
                      it->second->Drop("gone");
                      it = requests.erase(it);
                  } else {
                      ++it;
                  }
              }
          })
    {
    }

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options, const QDBusMessage& message)
    {
        Log(QStringLiteral("inhibit %1|%2|%3").arg(window).arg(flags).arg(options.value("reason").toString()));
        const QString sender = message.service();
        if (flags == 0 || (flags & ~15u)) {
            message.setDelayedReply(true);
            SendError(message, QStringLiteral("org.freedesktop.portal.Error.InvalidArgument"),
                      QStringLiteral("Invalid flags"));
            return {};
        }
        QString client = sender;
        client.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("t%1").arg(++serial)).toString();
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(client, token);
        departures.Watch(sender);
        if (Answering("refuse")) {
            message.setDelayedReply(true);
            SendError(message, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("refused"));
            return {};
        }
        if (Answering("response2")) {
            QTimer::singleShot(0, this, [sender, path] { Respond(sender, path, 2); });
        } else if (Answering("stalled")) {
            // Held up until the test says go, however long the asker waits.
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, poll, sender, path] {
                if (!QFileInfo::exists(g_goFile))
                    return;
                poll->deleteLater();
                if (!Grant(sender, path).isEmpty())
                    Respond(sender, path, 0);
            });
            poll->start(20);
        } else if (!Answering("never")) {
            QTimer::singleShot(Answering("late") ? 1000 : 0, this, [this, sender, path] {
                if (!Grant(sender, path).isEmpty())
                    Respond(sender, path, 0);
            });
        }
        return QDBusObjectPath(path);
    }

private:
    // Makes the request that holds; empty when its asker is already gone
    // (nothing is held then, as the portal drops a vanished caller's requests).
    QString Grant(const QString& sender, const QString& path)
    {
        if (!Connected(sender))
            return QString();
        auto* request = new PortalRequest(path, sender);
        QDBusConnection(kBus).registerObject(path, request, QDBusConnection::ExportAllSlots);
        requests[path] = request;
        Log(QStringLiteral("held"));
        return path;
    }

    static void Respond(const QString& sender, const QString& path, uint response)
    {
        QDBusMessage signal =
            QDBusMessage::createTargetedSignal(sender, path, QStringLiteral("org.freedesktop.portal.Request"),
                                               QStringLiteral("Response"));
        signal << response << QVariantMap{};
        QDBusConnection(kBus).send(signal);
    }

    Departures departures;
    std::map<QString, QPointer<PortalRequest>> requests;
    int serial = 0;
};

// As KDE's PowerDevil: a cookie per hold, an error for a cookie it never
// gave, holds dropped with the connection that took them.
class PowerManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    PowerManager()
        : departures([this](const QString& name) {
              for (auto it = holds.begin(); it != holds.end();) {
                  if (it->second == name) {
                      Log(QStringLiteral("released gone"));
                      it = holds.erase(it);
                  } else {
                      ++it;
                  }
              }
          })
    {
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason, const QDBusMessage& message)
    {
        Log(QStringLiteral("inhibit %1|%2").arg(application, reason));
        const QString sender = message.service();
        departures.Watch(sender);
        Answer(message, [this, sender] {
            holds[++cookie] = sender;
            return QVariant::fromValue(cookie);
        });
        return 0;
    }

    void UnInhibit(uint cookie, const QDBusMessage& message)
    {
        if (holds.erase(cookie) == 0) {
            message.setDelayedReply(true);
            SendError(message, QStringLiteral("org.freedesktop.PowerManagement.Inhibit.Error.InvalidCookie"),
                      QStringLiteral("Unknown cookie %1").arg(cookie));
            return;
        }
        Log(QStringLiteral("released uninhibit"));
    }

    bool HasInhibit() { return !holds.empty(); }

private:
    Departures departures;
    std::map<uint, QString> holds;
    uint cookie = 0;
};

// One of logind's inhibitors, as ListInhibitors gives it: what, who, why,
// mode, uid, pid.
struct Inhibitor {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

QDBusArgument& operator<<(QDBusArgument& out, const Inhibitor& i)
{
    out.beginStructure();
    out << i.what << i.who << i.why << i.mode << i.uid << i.pid;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Inhibitor& i)
{
    in.beginStructure();
    in >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
    in.endStructure();
    return in;
}

// The users with a local session on this seat, active or not; the stand-in's
// own user unless the test names others.
std::set<uint> g_sessionUsers;

// Whether `pid` runs with CAP_SYS_BOOT in effect: logind lets such a caller
// take any lock without asking polkit.
bool MayBoot(uint pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 22) & 1;
    return false;
}

// An inhibitor of the session manager, at /org/gnome/SessionManager/InhibitorN.
class SessionInhibitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager.Inhibitor")
public:
    SessionInhibitor(QString appId, QString reason, uint flags)
        : appId_(std::move(appId)), reason_(std::move(reason)), flags_(flags)
    {
    }
    uint Flags() const { return flags_; }

public slots:
    QString GetAppId() { return appId_; }
    QDBusObjectPath GetClientId() { return QDBusObjectPath(QStringLiteral("/")); }
    QString GetReason() { return reason_; }
    uint GetFlags() { return flags_; }
    uint GetToplevelXid() { return 0; }

private:
    QString appId_, reason_;
    uint flags_;
};

// As gnome-session 43: an application id and flags are required, each hold
// is an inhibitor object of its own listed by GetInhibitors, holds are
// dropped with the connection that took them.
class SessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    SessionManager() : departures([this](const QString& name) { DropAllOf(name); })
    {
        if (Answering("lost"))
            Add(QString(), QStringLiteral("org.example.Player"), QStringLiteral("Playing"), 4);
    }

public slots:
    uint Inhibit(const QString& appId, uint toplevel, const QString& reason, uint flags, const QDBusMessage& message)
    {
        Log(QStringLiteral("inhibit %1|%2|%3|%4").arg(appId).arg(toplevel).arg(reason).arg(flags));
        if (appId.isEmpty() || flags == 0) {
            message.setDelayedReply(true);
            SendError(message, QStringLiteral("org.gnome.SessionManager.GeneralError"),
                      appId.isEmpty() ? QStringLiteral("Application ID not specified")
                                      : QStringLiteral("Invalid inhibit flags"));
            return 0;
        }
        const QString sender = message.service();
        departures.Watch(sender);
        Answer(message, [this, appId, reason, flags, sender] {
            if (Answering("lost"))
                return QVariant::fromValue(++serial);
            return QVariant::fromValue(Add(sender, appId, reason, flags));
        });
        return 0;
    }

    void Uninhibit(uint cookie, const QDBusMessage& message)
    {
        const auto it = holds.find(cookie);
        if (it == holds.end()) {
            message.setDelayedReply(true);
            SendError(message, QStringLiteral("org.gnome.SessionManager.GeneralError"),
                      QStringLiteral("Unable to uninhibit: Invalid cookie"));
            return;
        }
        Drop(it);
        Log(QStringLiteral("released uninhibit"));
    }

    bool IsInhibited(uint flags)
    {
        for (const auto& [cookie, hold] : holds)
            if (hold.inhibitor->Flags() & flags)
                return true;
        return false;
    }

    QList<QDBusObjectPath> GetInhibitors()
    {
        QList<QDBusObjectPath> paths;
        for (const auto& [cookie, hold] : holds)
            paths << QDBusObjectPath(hold.path);
        return paths;
    }

private:
    struct Hold {
        QString owner;
        SessionInhibitor* inhibitor;
        QString path;
    };
    static QString Path(uint cookie) { return QStringLiteral("/org/gnome/SessionManager/Inhibitor%1").arg(cookie); }
    uint Add(const QString& owner, const QString& appId, const QString& reason, uint flags)
    {
        const uint cookie = ++serial;
        auto* inhibitor = new SessionInhibitor(appId, reason, flags);
        holds[cookie] = {owner, inhibitor, Path(cookie)};
        QDBusConnection(kBus).registerObject(Path(cookie), inhibitor, QDBusConnection::ExportAllSlots);
        return cookie;
    }
    void Drop(std::map<uint, Hold>::iterator it)
    {
        QDBusConnection(kBus).unregisterObject(it->second.path);
        delete it->second.inhibitor;
        holds.erase(it);
    }
    void DropAllOf(const QString& name)
    {
        for (auto it = holds.begin(); it != holds.end();) {
            if (it->second.owner == name) {
                Log(QStringLiteral("released gone"));
                Drop(it++);
            } else {
                ++it;
            }
        }
    }

    Departures departures;
    std::map<uint, Hold> holds;
    uint serial = 0;
};

// As systemd-logind 252: the parts of "what" are known ones (empty parts
// between colons are skipped, at least one must remain), the mode "block"
// or "delay", a delay only for shutdown and sleep. Who may take a lock is
// polkit's to say; the defaults for every "inhibit-*" action are
// allow_active and allow_inactive yes, allow_any no: any user with a local
// session, no one else, and root (CAP_SYS_BOOT) always. Each lock is the
// writing end of a pipe handed to the caller, and it lasts until every copy
// of it is closed.
class Logind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode,
                                    const QDBusMessage& message)
    {
        Log(QStringLiteral("inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        static const std::set<QString> kWhat{"shutdown", "sleep", "idle", "handle-power-key", "handle-suspend-key",
                                             "handle-hibernate-key", "handle-lid-switch", "handle-reboot-key"};
        const QStringList parts = what.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        bool known = !parts.isEmpty();
        bool delayable = true;
        for (const QString& part : parts) {
            known = known && kWhat.count(part);
            delayable = delayable && (part == QLatin1String("sleep") || part == QLatin1String("shutdown"));
        }
        const QString sender = message.service();
        const uint uid = QDBusConnection(kBus).interface()->serviceUid(sender);
        const uint pid = QDBusConnection(kBus).interface()->servicePid(sender);
        QString error = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        QString refusal;
        // Refused as logind refuses, with InvalidArgs; a client acts on that
        // name, and the words only name what was refused.
        if (!known)
            refusal = QStringLiteral("Invalid what %1").arg(what);
        else if (mode != QLatin1String("block") && mode != QLatin1String("delay"))
            refusal = QStringLiteral("Invalid mode %1").arg(mode);
        else if (mode == QLatin1String("delay") && !delayable)
            refusal = QStringLiteral("Delay inhibitors only supported for shutdown and sleep");
        else if (!MayBoot(pid) && !g_sessionUsers.count(uid)) {
            error = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
            refusal = QStringLiteral("Permission denied");
        }
        if (!refusal.isEmpty()) {
            message.setDelayedReply(true);
            SendError(message, error, refusal);
            return {};
        }
        const Inhibitor asked{what, who, why, mode, uid, pid};
        Answer(message, [this, asked] {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                return QVariant();
            const QDBusUnixFileDescriptor handed(ends[1]);
            ::close(ends[1]);
            const int id = ++serial;
            held[id] = asked;
            auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, id, notifier, fd = ends[0]] {
                char byte;
                if (::read(fd, &byte, 1) > 0)
                    return;
                held.erase(id);
                Log(QStringLiteral("released"));
                notifier->setEnabled(false);
                ::close(fd);
                notifier->deleteLater();
            });
            return QVariant::fromValue(handed);
        });
        return {};
    }

    QList<Inhibitor> ListInhibitors()
    {
        QList<Inhibitor> list;
        for (const auto& [id, inhibitor] : held)
            list << inhibitor;
        return list;
    }

private:
    std::map<int, Inhibitor> held;
    int serial = 0;
};

// Only what the portal's GTK backend asks of GNOME's screen saver.
class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.ScreenSaver")

public slots:
    bool GetActive() { return false; }
    uint GetActiveTime() { return 0; }
};

struct Kind {
    const char* name;
    const char* path;
    const char* service;
    std::function<QObject*()> make;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Kind kinds[] = {
        {"sessionmanager", "/org/gnome/SessionManager", "org.gnome.SessionManager", [] { return new SessionManager; }},
        {"portal", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Desktop", [] { return new Portal; }},
        {"logind", "/org/freedesktop/login1", "org.freedesktop.login1", [] { return new Logind; }},
        {"powermanager", "/org/freedesktop/PowerManagement/Inhibit", "org.freedesktop.PowerManagement",
         [] { return new PowerManager; }},
        {"screensaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", [] { return new ScreenSaver; }},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (argc > 1 && std::string(argv[1]) == k.name)
            kind = &k;
    if (argc < 4 || !kind) {
        std::fprintf(stderr,
                     "usage: %s sessionmanager|portal|logind|powermanager|screensaver <bus address> <log file> [answers [sessions]]\n",
                     argv[0]);
        return 2;
    }
    g_answers = argc > 4 ? QString::fromUtf8(argv[4]) : QStringLiteral("grant");
    g_sessionUsers = {static_cast<uint>(getuid())};
    if (argc > 5) {
        g_sessionUsers.clear();
        for (const QString& uid : QString::fromUtf8(argv[5]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            g_sessionUsers.insert(uid.toUInt());
    }
    qDBusRegisterMetaType<Inhibitor>();
    qDBusRegisterMetaType<QList<Inhibitor>>();
    g_log = std::fopen(argv[3], "a");
    g_goFile = QString::fromLocal8Bit(argv[3]) + QStringLiteral(".go");
    if (!g_log)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[2]), kBus);
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QObject* served = kind->make();
    if (!bus.registerObject(QLatin1String(kind->path), served, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QLatin1String(kind->service))) {
        std::fprintf(stderr, "cannot serve %s\n", argv[1]);
        return 1;
    }
    Log(QStringLiteral("ready"));
    return app.exec();
}

#include "PowerTestService.moc"
