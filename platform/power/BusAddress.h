#pragma once
// Private to platform/power: the program may not include this header.
//
// Where the two buses are, read afresh at each hold (not cached for the
// process as libdbus does), so that a hold asked for later sees the
// environment as it is then; and whether a bus daemon answers at all.
#include <QString>

namespace nivora::power {

// $DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket under
// $XDG_RUNTIME_DIR when it exists; empty when there is neither.
QString SessionBusAddress();

// $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket when it
// exists; empty when there is neither.
QString SystemBusAddress();

// Whether the daemon at a unix-socket `address` answers the first step of
// a connection within `limitMs`; false with `why` when it cannot be reached
// or stays silent. A daemon that hangs would otherwise hold libdbus's
// connecting without end, and every other D-Bus connection of the process
// waits behind it. Other kinds of address are left to libdbus (true).
bool BusAnswers(const QString& address, int limitMs, QString& why);

} // namespace nivora::power
