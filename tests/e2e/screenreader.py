#!/usr/bin/env python3
"""Prints what a screen reader finds in one application's windows: one line
per accessible object that is showing, as "role<TAB>name". Usage:
screenreader.py APPLICATION-NAME"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    if node is None or depth > 40:
        return
    try:
        states = node.get_state_set()
        showing = states.contains(Atspi.StateType.SHOWING)
        name = node.get_name() or ""
        role = node.get_role_name() or ""
        count = node.get_child_count()
    except Exception:  # the object went away while we looked
        return
    if showing and name:
        out.append(f"{role}\t{' '.join(name.split())}")
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        walk(child, depth + 1, out)


def main():
    wanted = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    lines = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == wanted:
            walk(application, 0, lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
