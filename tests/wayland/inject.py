#!/usr/bin/python3
"""Sends keys to the window that has the keyboard in a Wayland test session,
the same way on both lanes (TRALVENTO_WAYLAND_LANE):

    inject.py ACTION...        e.g. inject.py combo:ctrl+alt+t type:abc key:Return

(the actions keyactions.py describes). Nothing is sent when an action is not
understood (exit status 2).

kde:   KWin's fake-input protocol, through the program TRALVENTO_FAKE_INPUT names.
gnome: the virtual keyboard of an org.gnome.Mutter.RemoteDesktop session. A
       session's first key can get lost and windows mapped before its keyboard
       existed do not see it, so scripts/wayland-session.sh starts
       `inject.py --serve` once, before any window: it holds the session and
       sends for every later inject.py.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import keyactions  # noqa: E402

SERVICE = "org.tralvento.TestKeyboard"
PATH = "/org/tralvento/TestKeyboard"
INTERFACE = "org.tralvento.TestKeyboard"
INTROSPECTION = """<node><interface name="org.tralvento.TestKeyboard">
  <method name="Send"><arg name="actions" type="as" direction="in"/></method>
</interface></node>"""
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_SESSION = "org.gnome.Mutter.RemoteDesktop.Session"
KEY_GAP = 0.02


def fail(message, status=1):
    print("inject.py: " + message, file=sys.stderr)
    sys.exit(status)


def send_through_kwin(steps):
    import subprocess

    program = os.environ.get("TRALVENTO_FAKE_INPUT", "")
    if not os.access(program, os.X_OK):
        fail("TRALVENTO_FAKE_INPUT does not name the built wayland_fakeinput program")
    arguments = []
    for kind, value in steps:
        arguments.append("sleep:%g" % value if kind == "sleep" else "%s:%d" % (kind, value.code))
    sys.exit(subprocess.run([program] + arguments).returncode)


def send_through_relay(actions):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    try:
        bus.call_sync(SERVICE, PATH, INTERFACE, "Send", GLib.Variant("(as)", (actions,)), None, Gio.DBusCallFlags.NO_AUTO_START, 60000, None)
    except GLib.Error as error:
        fail("the key relay did not send: " + error.message)


def serve():
    """Holds a mutter remote-desktop session and sends keys for other inject.py calls."""
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def mutter(path, interface, method, arguments=None, reply=None):
        return bus.call_sync(MUTTER, path, interface, method, arguments, GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)

    session = mutter("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession", None, "(o)").unpack()[0]
    mutter(session, MUTTER_SESSION, "Start")

    def send(steps):
        for kind, value in steps:
            if kind == "sleep":
                time.sleep(value)
                continue
            mutter(session, MUTTER_SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (value.code, kind == "press")))
            time.sleep(KEY_GAP)

    # The first key of a new session can get lost: let it be this one.
    send(keyactions.steps(["key:shift"]))

    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        try:
            steps = keyactions.steps(parameters.unpack()[0])
        except keyactions.ActionError as error:
            invocation.return_dbus_error("org.tralvento.TestKeyboard.BadAction", str(error))
            return
        try:
            send(steps)
        except GLib.Error as error:
            invocation.return_dbus_error("org.tralvento.TestKeyboard.Failed", error.message)
            return
        invocation.return_value(None)

    bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0], on_call, None, None)
    bus.signal_subscribe(MUTTER, MUTTER_SESSION, "Closed", session, None, Gio.DBusSignalFlags.NONE, lambda *a: loop.quit())
    bus.connect("closed", lambda *a: loop.quit())
    Gio.bus_own_name_on_connection(bus, SERVICE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None, lambda *a: loop.quit())
    loop.run()
    return 1


def main():
    arguments = sys.argv[1:]
    if arguments == ["--serve"]:
        return serve()
    if not arguments:
        fail("usage: inject.py ACTION...  (key:Return combo:ctrl+alt+t type:abc sleep:0.5)", 2)
    try:
        steps = keyactions.steps(arguments)
    except keyactions.ActionError as error:
        fail(str(error), 2)
    lane = os.environ.get("TRALVENTO_WAYLAND_LANE", "")
    if lane == "kde":
        send_through_kwin(steps)
    elif lane == "gnome":
        send_through_relay(arguments)
    else:
        fail("not inside scripts/wayland-session.sh (TRALVENTO_WAYLAND_LANE is %r)" % lane)
    return 0


if __name__ == "__main__":
    sys.exit(main())
