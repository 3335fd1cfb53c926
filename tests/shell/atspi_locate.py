#!/usr/bin/env python3
"""Prints where a screen reader finds an accessible object of one
application on the screen: "x y width height" of the first showing object
whose name is NAME (and whose role is ROLE when given). Prints nothing when
there is none. Usage: atspi_locate.py APPLICATION-NAME NAME [ROLE]"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, name, role, depth=0):
    if node is None or depth > 40:
        return None
    try:
        states = node.get_state_set()
        showing = states.contains(Atspi.StateType.SHOWING)
        node_name = " ".join((node.get_name() or "").split())
        node_role = node.get_role_name() or ""
        count = node.get_child_count()
    except Exception:  # the object went away while we looked
        return None
    if showing and node_name == name and (role is None or node_role == role):
        return node
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        found = find(child, name, role, depth + 1)
        if found is not None:
            return found
    return None


def main():
    wanted, name = sys.argv[1], sys.argv[2]
    role = sys.argv[3] if len(sys.argv) > 3 else None
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != wanted:
            continue
        node = find(application, name, role)
        if node is not None:
            extents = node.get_extents(Atspi.CoordType.SCREEN)
            print(extents.x, extents.y, extents.width, extents.height)
            return


if __name__ == "__main__":
    main()
