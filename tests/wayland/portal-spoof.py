#!/usr/bin/python3
"""Another program on the session bus that answers a portal request in the
portal's place: watches the bus for the next call of METHOD of INTERFACE
(e.g. org.freedesktop.portal.RemoteDesktop Start), waits DELAY seconds for
the portal's dialog to come up, then emits Request.Response(2, {}) on that
call's request path from a connection of its own, prints "spoofed PATH" and
exits. Prints "watching" once it watches. Usage:

    portal-spoof.py INTERFACE METHOD DELAY"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

REQUEST_INTERFACE = "org.freedesktop.portal.Request"
# The caller names the request with handle_token; the portal derives the path.
REQUEST_FOLDER = "/org/freedesktop/portal/desktop/request/"


def request_path(message):
    options = message.get_body().unpack()[-1]
    sender = message.get_sender().lstrip(":").replace(".", "_")
    return REQUEST_FOLDER + sender + "/" + options["handle_token"]


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    interface, method, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    monitor = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    sender = Gio.bus_get_sync(Gio.BusType.SESSION)
    loop = GLib.MainLoop()
    found = []

    def spoof(path):
        sender.emit_signal(None, path, REQUEST_INTERFACE, "Response", GLib.Variant("(ua{sv})", (2, {})))
        sender.flush_sync(None)
        print("spoofed", path, flush=True)
        loop.quit()
        return False

    def watch(_connection, message, incoming):
        # Runs on GDBus's worker thread: the spoof goes through the main loop.
        # The calls seen are dropped: a monitor may not answer them.
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        if not found and message.get_interface() == interface and message.get_member() == method:
            found.append(request_path(message))
            GLib.timeout_add(int(delay * 1000), spoof, found[0])
        return None

    monitor.add_filter(watch)
    rule = f"type='method_call',interface='{interface}',member='{method}'"
    monitor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                      GLib.Variant("(asu)", ([rule], 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
    print("watching", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
