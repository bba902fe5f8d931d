#!/usr/bin/python3
"""Works a running Qt program's window as a screen reader would, through the
AT-SPI accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS.

  press-button.py wait                        waits (60 s at most) until a
                                              program shows a push button;
                                              prints "ready"
  press-button.py <button> [<field>=<text>]... types each text into the field
                                              of that accessible name, then
                                              presses the button; prints
                                              "pressed"

The program must have its accessibility on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
Exits 1, saying why, when it finds nothing to work.
"""
import os
import sys
import time

import dbus

ACCESSIBLE = 'org.a11y.atspi.Accessible'
ROOT = '/org/a11y/atspi/accessible/root'


def a11y_bus():
    session = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])
    address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
    return dbus.bus.BusConnection(address)


def nodes(bus):
    """Every accessible object of every application on the bus, as
    (name, role, proxy)."""
    for owner in bus.list_names():
        if not owner.startswith(':'):
            continue
        pending = [(owner, ROOT)]
        while pending:
            name, path = pending.pop()
            try:
                node = bus.get_object(name, path, introspect=False)
                label = str(node.Get(ACCESSIBLE, 'Name', dbus_interface='org.freedesktop.DBus.Properties',
                                     timeout=2))
                role = str(node.GetRoleName(dbus_interface=ACCESSIBLE, timeout=2))
                children = node.GetChildren(dbus_interface=ACCESSIBLE, timeout=2)
            except dbus.DBusException:
                break  # not an application, or one that went
            yield label, role, node
            pending.extend((str(n), str(p)) for n, p in children)


def find(bus, wanted):
    found = {}
    for label, role, node in nodes(bus):
        if (label, role) in wanted or (label, None) in wanted:
            found.setdefault((label, role if (label, role) in wanted else None), node)
    return found


def main(argv):
    deadline = time.monotonic() + 60
    bus = None
    while True:
        try:
            bus = bus or a11y_bus()
            if argv[1] == 'wait':
                if any(role == 'push button' for _, role, _ in nodes(bus)):
                    print('ready', flush=True)
                    return 0
            else:
                fields = dict(arg.split('=', 1) for arg in argv[2:])
                wanted = {(argv[1], 'push button')} | {(field, None) for field in fields}
                found = find(bus, wanted)
                if len(found) == len(wanted):
                    for field, text in fields.items():
                        found[(field, None)].SetTextContents(text, dbus_interface='org.a11y.atspi.EditableText')
                    found[(argv[1], 'push button')].DoAction(0, dbus_interface='org.a11y.atspi.Action')
                    print('pressed', flush=True)
                    return 0
        except dbus.DBusException:
            bus = None
        if time.monotonic() > deadline:
            print('nothing to work: no such window, button or field', file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
