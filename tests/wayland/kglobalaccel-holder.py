#!/usr/bin/python3
"""Another program's global shortcuts in KDE's kglobalaccel:

    kglobalaccel-holder.py hold KEY       registers an action of a component
                                          of its own with KEY (a Qt key code:
                                          0x0c000054 is Ctrl+Alt+T), prints
                                          "holding" with the keys it got, and
                                          stays until its standard input
                                          closes; then the action goes
    kglobalaccel-holder.py forget ACTION  removes the action named ACTION from
                                          every component, so that the next
                                          program asking for its keys finds
                                          them free"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.kde.kglobalaccel"
INTERFACE = "org.kde.KGlobalAccel"
ACTION = ["tralvento-test-holder", "hold", "Shortcut holder", "Hold the key"]
SET_PRESENT, NO_AUTOLOADING = 2, 4


def call(bus, method, arguments, reply):
    return bus.call_sync(SERVICE, "/kglobalaccel", INTERFACE, method, arguments,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 5000, None)


def hold(bus, key):
    call(bus, "doRegister", GLib.Variant("(as)", (ACTION,)), None)
    call(bus, "setShortcut", GLib.Variant("(asaiu)", (ACTION, [key], SET_PRESENT | NO_AUTOLOADING)), "(ai)")
    held = call(bus, "shortcut", GLib.Variant("(as)", (ACTION,)), "(ai)").unpack()[0]
    print("holding", " ".join(hex(k) for k in held), flush=True)
    sys.stdin.read()
    call(bus, "unregister", GLib.Variant("(ss)", (ACTION[0], ACTION[1])), "(b)")


def forget(bus, action):
    components = call(bus, "allMainComponents", None, "(aas)").unpack()[0]
    for component in components:
        actions = call(bus, "allActionsForComponent", GLib.Variant("(as)", (component,)), "(aas)").unpack()[0]
        for actionId in actions:
            if actionId[1] == action:
                call(bus, "unregister", GLib.Variant("(ss)", (actionId[0], actionId[1])), "(b)")
                print("forgot", actionId[0], actionId[1], flush=True)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    if sys.argv[1] == "hold":
        hold(bus, int(sys.argv[2], 0))
    else:
        forget(bus, sys.argv[2])


if __name__ == "__main__":
    main()
