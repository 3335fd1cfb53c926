#!/usr/bin/python3
"""A GTK 3 window that stands for a launcher or a desktop's panel on Wayland:
prints "focus-in" and "focus-out" as its focus comes and goes, and on each
key pressed in it asks the compositor for an XDG activation token, as they
do on a click for the program they start or the tray icon clicked, and
prints "token TOKEN" ("token" alone when the compositor gives none).
Usage: launcher.py NAME"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gio", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    name = sys.argv[1]
    GLib.set_prgname(name)
    Gtk.init()
    window = Gtk.Window(title=name)
    window.set_default_size(320, 80)
    window.add(Gtk.Label(label=name))
    window.connect("destroy", Gtk.main_quit)
    def key_press(*_):
        # The key press is the user's action the compositor asks for.
        context = Gdk.Display.get_default().get_app_launch_context()
        program = Gio.AppInfo.create_from_commandline("tralvento", None, Gio.AppInfoCreateFlags.NONE)
        say("token", context.get_startup_notify_id(program, []) or "")
        return True

    window.connect("key-press-event", key_press)
    window.connect("focus-in-event", lambda *_: say("focus-in"))
    window.connect("focus-out-event", lambda *_: say("focus-out"))
    window.show_all()
    window.present()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
