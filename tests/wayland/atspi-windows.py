#!/usr/bin/python3
"""Prints the windows of one application that the accessibility bus reports
showing, one line each: "active" or "inactive", a tab, the window's name.
Usage: atspi-windows.py APPLICATION-NAME"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_name() != sys.argv[1]:
            continue
        for window_index in range(application.get_child_count()):
            try:
                window = application.get_child_at_index(window_index)
                states = window.get_state_set()
                if not states.contains(Atspi.StateType.SHOWING) and not states.contains(Atspi.StateType.VISIBLE):
                    continue
                active = states.contains(Atspi.StateType.ACTIVE)
                print(f"{'active' if active else 'inactive'}\t{window.get_name() or ''}")
            except Exception:  # the window went away while we looked
                continue
    return 0


if __name__ == "__main__":
    sys.exit(main())
