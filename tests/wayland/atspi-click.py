#!/usr/bin/python3
"""Answers a dialog through the accessibility bus, as a user would with the
mouse: performs the first action of each named control in turn, waiting for it
to appear and to be enabled. Usage:

    atspi-click.py [--timeout SECONDS] APPLICATION NAME[:ROLE]...

APPLICATION and NAME match as case-insensitive substrings of the accessible
names, ROLE exactly (e.g. "check box", "push button"). Prints
"clicked ROLE NAME" for each; exits 1 when one does not appear in time."""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)
POLL = 0.1


def usable(node):
    # GTK 4 leaves SHOWING out; a button that waits for a choice is not SENSITIVE yet.
    states = node.get_state_set()
    return states.contains(Atspi.StateType.VISIBLE) and states.contains(Atspi.StateType.SENSITIVE)


def find(node, name, role, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if name in (node.get_name() or "").lower() and (not role or node.get_role_name() == role) and node.get_action_iface() and usable(node):
            return node
        count = node.get_child_count()
    except Exception:  # the object went away while we looked
        return None
    for index in range(count):
        try:
            found = find(node.get_child_at_index(index), name, role, depth + 1)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def find_control(application, name, role):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        candidate = desktop.get_child_at_index(index)
        if candidate is not None and application in (candidate.get_name() or "").lower():
            found = find(candidate, name, role)
            if found is not None:
                return found
    return None


def click(control):
    if control is None:
        return False
    try:
        if not Atspi.Action.do_action(control.get_action_iface(), 0):
            return False
        print("clicked", control.get_role_name(), control.get_name(), flush=True)
    except Exception:  # the object went away while we looked
        return False
    return True


def main():
    arguments = sys.argv[1:]
    timeout = 30.0
    if arguments[:1] == ["--timeout"]:
        timeout, arguments = float(arguments[1]), arguments[2:]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    application = arguments[0].lower()
    for target in arguments[1:]:
        name, _, role = target.partition(":")
        deadline = time.monotonic() + timeout
        # A control can refuse while its dialog is still being set up.
        while not click(find_control(application, name.lower(), role)):
            if time.monotonic() >= deadline:
                print("not found or refused:", target, file=sys.stderr)
                return 1
            time.sleep(POLL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
