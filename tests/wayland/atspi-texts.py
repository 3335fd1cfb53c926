#!/usr/bin/python3
"""Prints what the accessibility bus tells of one application's text objects:
one JSON object per line with "role", "name", "focused", "text", and the
first selection as "selection", "selectionStart", "selectionEnd" (absent when
nothing is selected). Usage: atspi-texts.py APPLICATION-NAME

Exits 1 when no application of that name is on the bus."""
import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The non-deprecated interface getters are shadowed by deprecated names in the bindings.
warnings.simplefilter("ignore", DeprecationWarning)


def describe(node):
    text = node.get_text_iface()
    if text is None:
        return None
    entry = {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "focused": node.get_state_set().contains(Atspi.StateType.FOCUSED),
        "text": Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)),
    }
    if Atspi.Text.get_n_selections(text) > 0:
        span = Atspi.Text.get_selection(text, 0)
        entry["selectionStart"], entry["selectionEnd"] = span.start_offset, span.end_offset
        entry["selection"] = Atspi.Text.get_text(text, span.start_offset, span.end_offset)
    return entry


def walk(node, depth, found):
    if node is None or depth > 30:
        return
    try:
        entry = describe(node)
        count = node.get_child_count()
    except Exception:  # the object went away while we looked
        return
    if entry is not None:
        found.append(entry)
    for index in range(count):
        try:
            walk(node.get_child_at_index(index), depth + 1, found)
        except Exception:
            continue


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    desktop = Atspi.get_desktop(0)
    applications = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    applications = [a for a in applications if a is not None and a.get_name() == sys.argv[1]]
    if not applications:
        return 1
    found = []
    for application in applications:
        walk(application, 0, found)
    for entry in found:
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
