#!/usr/bin/env python3
"""A GTK 3 window with a one-line text field, read through the accessibility
bus. Usage: gtk_field.py TITLE TEXT SELECTION_START SELECTION_LENGTH
Prints "ready" once the field has the keyboard focus with the text selected;
a line "select" on standard input selects it again and prints "selected"."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    title, text = sys.argv[1], sys.argv[2]
    start, length = int(sys.argv[3]), int(sys.argv[4])

    window = Gtk.Window(title=title)
    entry = Gtk.Entry()
    entry.set_text(text)
    window.add(entry)
    window.set_default_size(480, 40)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.present()

    def select():
        entry.select_region(start, start + length)

    def ready():
        if not (window.is_active() and entry.has_focus()):
            return True
        select()
        print("ready", flush=True)
        return False

    def command(channel, condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "select":
            select()
            print("selected", flush=True)
        return True

    GLib.timeout_add(20, ready)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, command)
    Gtk.main()


if __name__ == "__main__":
    main()
