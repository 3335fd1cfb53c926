#!/usr/bin/python3
"""Selects TEXT in the first text object of an application on the
accessibility bus that shows it, as a user dragging over it would. Usage:

    atspi-select.py APPLICATION-NAME TEXT

Exits 0 once the object reports the selection, 1 when no object shows TEXT
or the selection did not take."""
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)


def texts(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        text = node.get_text_iface()
        count = node.get_child_count()
    except Exception:  # the object went away while we looked
        return
    if text is not None:
        yield text
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        yield from texts(child, depth + 1)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    name, wanted = sys.argv[1], sys.argv[2]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != name:
            continue
        for text in texts(application):
            content = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
            start = content.find(wanted)
            if start < 0:
                continue
            end = start + len(wanted)
            if Atspi.Text.get_n_selections(text) > 0:
                Atspi.Text.set_selection(text, 0, start, end)
            else:
                Atspi.Text.add_selection(text, start, end)
            if Atspi.Text.get_n_selections(text) > 0:
                span = Atspi.Text.get_selection(text, 0)
                if Atspi.Text.get_text(text, span.start_offset, span.end_offset) == wanted:
                    return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
