#!/usr/bin/python3
"""Saves a PNG of the active window, or of the whole screen, of the KWin
session on the session bus, through KWin's ScreenShot2 interface. KWin
answers programs it does not list only when it runs with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1, as in
`scripts/wayland-session.sh kde`. Usage:

    kwin-screenshot.py [--screen] OUTPUT.png"""
import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from PyQt6.QtGui import QImage  # noqa: E402


def main():
    arguments = sys.argv[1:]
    screen = "--screen" in arguments
    arguments = [argument for argument in arguments if argument != "--screen"]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    chunks = []

    def drain():
        with os.fdopen(read_end, "rb") as pipe:
            chunks.append(pipe.read())

    # KWin writes while we read: the pipe holds far less than an image.
    reader = threading.Thread(target=drain)
    reader.start()
    options = {"include-decoration": GLib.Variant("b", False), "include-shadow": GLib.Variant("b", False),
               "include-cursor": GLib.Variant("b", False), "native-resolution": GLib.Variant("b", True)}
    # The list owns what it is given: a copy, so that both ends can be closed.
    fds = Gio.UnixFDList.new_from_array([os.dup(write_end)])
    method, parameters = ("CaptureActiveScreen", "(a{sv}h)") if screen else ("CaptureActiveWindow", "(a{sv}h)")
    try:
        reply, _ = bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                                   method, GLib.Variant(parameters, (options, 0)), GLib.VariantType("(a{sv})"),
                                                   Gio.DBusCallFlags.NONE, 10000, fds, None)
    except GLib.Error as error:
        del fds
        os.close(write_end)
        reader.join()
        print(f"kwin-screenshot: {error.message}", file=sys.stderr)
        return 1
    # Every copy of the write end closed: the reader sees the end.
    del fds
    os.close(write_end)
    reader.join()
    results = reply.unpack()[0]
    image = QImage(chunks[0], results["width"], results["height"], results["stride"], QImage.Format(results["format"]))
    if not image.save(arguments[0], "PNG"):
        print(f"kwin-screenshot: could not write {arguments[0]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
