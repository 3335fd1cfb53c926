#!/usr/bin/python3
"""Does what a tray does with a StatusNotifierItem on the session bus:

    tray-item.py activate SERVICE PATH [TOKEN]
                                              a left click on the icon, handing
                                              it the XDG activation token first
                                              as Plasma's tray does
    tray-item.py menu SERVICE PATH            prints the labels of its menu
    tray-item.py click SERVICE PATH LABEL     clicks the menu entry LABEL

Exits 1 when the item or the entry is not there."""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def call(bus, service, path, interface, method, arguments, reply):
    return bus.call_sync(service, path, interface, method, arguments, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def menu_entries(bus, service, path):
    menu = call(bus, service, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ITEM, "Menu")),
                "(v)").unpack()[0]
    layout = call(bus, service, menu, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]
    entries = []

    def walk(node):
        identifier, properties, children = node
        label = properties.get("label")
        if label and properties.get("visible", True):
            entries.append((identifier, label.replace("&", "")))
        for child in children:
            walk(child)

    walk(layout)
    return menu, entries


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("activate", "menu", "click"):
        print(__doc__, file=sys.stderr)
        return 2
    command, service, path = sys.argv[1:4]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    try:
        if command == "activate":
            if len(sys.argv) > 4:
                call(bus, service, path, ITEM, "ProvideXdgActivationToken", GLib.Variant("(s)", (sys.argv[4],)), None)
            call(bus, service, path, ITEM, "Activate", GLib.Variant("(ii)", (0, 0)), None)
            return 0
        menu, entries = menu_entries(bus, service, path)
        if command == "menu":
            for _, label in entries:
                print(label)
            return 0
        wanted = [identifier for identifier, label in entries if label == sys.argv[4]]
        if not wanted:
            return 1
        call(bus, service, menu, MENU, "Event",
             GLib.Variant("(isvu)", (wanted[0], "clicked", GLib.Variant("s", ""), 0)), None)
        return 0
    except GLib.Error as error:
        print(error.message, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
