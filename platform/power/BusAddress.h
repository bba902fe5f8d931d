#pragma once
// Private to platform/power: the program may not include this header.
//
// Where the two buses are, read afresh at each hold (not cached for the
// process as libdbus does), so that a hold asked for later sees the
// environment as it is then.
#include <QString>

namespace nivora::power {

// $DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket under
// $XDG_RUNTIME_DIR when it exists; empty when there is neither.
QString SessionBusAddress();

// $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket when it
// exists; empty when there is neither.
QString SystemBusAddress();

} // namespace nivora::power
