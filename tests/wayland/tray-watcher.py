#!/usr/bin/python3
"""A StatusNotifierWatcher with one host, as a desktop's tray has, on the
session bus: takes org.kde.StatusNotifierWatcher and prints "ready", then
"registered SERVICE OBJECT-PATH" for each item that registers and
"unregistered SERVICE" when an item's owner leaves the bus. Runs until it
is stopped. Usage: tray-watcher.py"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""
PATH = "/StatusNotifierWatcher"
NAME = "org.kde.StatusNotifierWatcher"

items = {}  # "service/path" -> the bus name that owns it
watches = {}


def say(line):
    print(line, flush=True)


def emit(connection, signal, value):
    connection.emit_signal(None, PATH, NAME, signal, GLib.Variant("(s)", (value,)))


def item_gone(connection, owner):
    for key in [key for key, holder in items.items() if holder == owner]:
        del items[key]
        say(f"unregistered {key.split('/', 1)[0]}")
        emit(connection, "StatusNotifierItemUnregistered", key)
    Gio.bus_unwatch_name(watches.pop(owner))


def call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = parameters.unpack()
        # A path alone names an object of the caller.
        if service.startswith("/"):
            service, path = sender, service
        else:
            path = "/StatusNotifierItem"
        owner = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                                     GLib.Variant("(s)", (service,)), GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1,
                                     None).unpack()[0]
        key = f"{service}{path}"
        items[key] = owner
        if owner not in watches:
            watches[owner] = Gio.bus_watch_name_on_connection(connection, owner, Gio.BusNameWatcherFlags.NONE, None,
                                                              lambda c, name: item_gone(c, name))
        invocation.return_value(None)
        say(f"registered {service} {path}")
        emit(connection, "StatusNotifierItemRegistered", key)
    elif method == "RegisterStatusNotifierHost":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", list(items))
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if name == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def main():
    if len(sys.argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def acquired(connection, name):
        say("ready")

    def bus_up(connection, name):
        connection.register_object(PATH, info, call, get_property, None)

    def lost(connection, name):
        say("name lost")
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, bus_up, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
