#include "BusAddress.h"

#include <QFileInfo>
#include <QtGlobal>

namespace nivora::power {

namespace {

QString SocketIfPresent(const QString& path)
{
    return QFileInfo::exists(path) ? QStringLiteral("unix:path=") + path : QString();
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

} // namespace nivora::power
