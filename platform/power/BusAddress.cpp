/*
 * Finds where the session and system buses are, from the environment or else from a well-known
 * socket that exists, and checks that a unix-socket bus answers at all. BusAnswers takes the first
 * entry of an address, connects a non-blocking Socket to it and sends the opening D-Bus
 * authentication line. It then waits for one reply line, with WaitFor polling against a single
 * deadline shared by the connect and every read. Socket closes its descriptor on each return.
 */
#include "BusAddress.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nivora::power {

namespace {

QString SocketIfPresent(const QString& path)
{
    // An empty result means there is no bus here, which the caller reports as no address.
    return QFileInfo::exists(path) ? QStringLiteral("unix:path=") + path : QString();
}

class Socket {
public:
    // Non-blocking, so connect and recv return at once and only WaitFor waits. A failed socket()
    // leaves fd_ negative, which BusAnswers checks.
    Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` on `fd` until `deadline`; false when it did not come.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Recomputed on each turn, so a poll restarted after EINTR never extends the deadline;
        // less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        // A poll timeout returns 0 and loops back; the next round finds no time left and returns
        // false.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

QString SessionBusAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : SocketIfPresent(runtime + QStringLiteral("/bus"));
}

QString SystemBusAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return SocketIfPresent(QStringLiteral("/run/dbus/system_bus_socket"));
}

bool BusAnswers(const QString& address, int limitMs, QString& why)
{
    // The first of the addresses, as libdbus tries it first.
    const QString first = address.section(QLatin1Char(';'), 0, 0);
    if (!first.startsWith(QLatin1String("unix:")))
        return true;
    QByteArray path;
    bool abstract = false;
    // mid(5) skips "unix:". For example, "unix:path=/run/user/1000/bus,guid=ab" gives path
    // "/run/user/1000/bus" with abstract false; a later path or abstract key overrides an earlier
    // one.
    for (const QString& pair : first.mid(5).split(QLatin1Char(','))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8());
        if (key == QLatin1String("path") || key == QLatin1String("abstract")) {
            path = value;
            abstract = key == QLatin1String("abstract");
        }
    }
    sockaddr_un where{};
    // With no usable name, or one too long for sun_path with its extra nul, the address is left to
    // libdbus.
    if (path.isEmpty() || path.size() + 1 >= static_cast<qsizetype>(sizeof(where.sun_path)))
        return true;
    where.sun_family = AF_UNIX;
    // where{} is zeroed, so an abstract name keeps its leading nul and a path name ends in one.
    std::memcpy(where.sun_path + (abstract ? 1 : 0), path.constData(), static_cast<std::size_t>(path.size()));
    // The length covers the name plus one byte: the trailing nul of a path, or the leading nul of
    // an abstract name.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(path.size()) + 1);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    Socket socket;
    if (socket.fd() < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) {
            why = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (!WaitFor(socket.fd(), POLLOUT, deadline)) {
            why = QStringLiteral("the bus daemon does not accept connections");
            return false;
        }
    }
    // The first words of every D-Bus connection: a nul byte, then the
    // EXTERNAL authentication by our user id, which a live daemon answers
    // at once with OK or REJECTED.
    std::string hello(1, '\0');
    // The uid is written in decimal and then hex-encoded, so uid 1000 is sent as "31303030".
    hello += "AUTH EXTERNAL " + QByteArray::number(static_cast<qulonglong>(::getuid())).toHex().toStdString() + "\r\n";
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE; a short send also
    // counts as failure.
    if (::send(socket.fd(), hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::string answer;
    // Any complete line counts as an answer, so OK and REJECTED both show a live daemon.
    while (answer.find("\r\n") == std::string::npos) {
        if (!WaitFor(socket.fd(), POLLIN, deadline)) {
            why = QStringLiteral("the bus daemon does not answer within %1 s").arg(limitMs / 1000.0);
            return false;
        }
        char buffer[256];
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        // EAGAIN and EINTR go back to waiting; end of stream or any other error means the daemon
        // is gone.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            why = QStringLiteral("the bus daemon closed the connection");
            return false;
        }
        if (got > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace nivora::power
