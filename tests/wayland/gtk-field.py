#!/usr/bin/python3
"""A GTK 3 window with one entry, for driving from outside on X11 or Wayland
(GDK_BACKEND picks, as for any GTK program). Usage:

    gtk-field.py NAME TEXT SELECTION_START SELECTION_LENGTH

NAME is the window title and the application's name on the accessibility bus.
Prints one line per event: "platform x11|wayland", "focus-in", "focus-out",
"key KEYNAME", "text PERCENT-ENCODED-TEXT", and "ready" once the entry has the
keyboard focus with the selection made."""
import sys
from urllib.parse import quote

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    name, text, start, length = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    GLib.set_prgname(name)
    GLib.set_application_name(name)
    Gtk.init()
    # Focus would otherwise select the whole text.
    Gtk.Settings.get_default().set_property("gtk-entry-select-on-focus", False)
    display = type(Gdk.Display.get_default()).__name__
    say("platform", "wayland" if "Wayland" in display else "x11" if "X11" in display else display)

    window = Gtk.Window(title=name)
    window.set_default_size(480, 60)
    entry = Gtk.Entry()
    entry.set_text(text)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)
    entry.connect("changed", lambda *_: say("text", quote(entry.get_text(), safe="")))
    window.connect("key-press-event", lambda _, event: say("key", Gdk.keyval_name(event.keyval)))
    readiness = {"said": False}

    def focus_in(*_):
        say("focus-in")
        if not readiness["said"]:
            readiness["said"] = True
            entry.select_region(start, start + length)
            say("ready")
        return False

    entry.connect("focus-in-event", focus_in)
    entry.connect("focus-out-event", lambda *_: say("focus-out"))
    window.show_all()
    window.present()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
