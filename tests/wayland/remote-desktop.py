#!/usr/bin/python3
"""Opens a RemoteDesktop portal session with a keyboard, as an application
that pastes does, then sends keys through it. Prints

    portal version V devices D        (the portal's version, AvailableDeviceTypes)
    started DEVICES                   once the portal granted the session, or
    refused RESPONSE RESULTS          and exits 1

then reads actions (those inject.py takes, several to a line) from standard
input, sends each line's keys through the portal as keysyms and prints
"sent LINE". Ends at the end of the input. On GNOME the portal asks the user
first: answer its dialog with atspi-click.py while this waits."""
import random
import sys
import time

from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import keyactions  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
OBJECT = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
KEYBOARD = 1
KEY_GAP = 0.02


def say(*words):
    print(*words, flush=True)


class Portal:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")

    def property(self, name):
        reply = self.bus.call_sync(PORTAL, OBJECT, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (REMOTE_DESKTOP, name)), None, Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]

    def request(self, method, make_arguments, timeout):
        """Calls a portal method and waits for its Request's Response: (code, results)."""
        token = "tralvento%d" % random.randint(1, 1 << 30)
        handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (self.sender, token)
        loop = GLib.MainLoop()
        answer = {}

        def on_response(connection, sender, path, interface, signal, parameters, *_):
            answer["response"] = parameters.unpack()
            loop.quit()

        # Subscribed before the call, so a quick answer is not missed.
        subscription = self.bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", handle, None, Gio.DBusSignalFlags.NONE, on_response)
        self.bus.call_sync(PORTAL, OBJECT, REMOTE_DESKTOP, method, make_arguments(GLib.Variant("s", token)), None, Gio.DBusCallFlags.NONE, 30000, None)
        timer = GLib.timeout_add(int(timeout * 1000), loop.quit)
        loop.run()
        if "response" in answer:
            GLib.source_remove(timer)
        self.bus.signal_unsubscribe(subscription)
        return answer.get("response", (-1, {"error": "no response within %g s" % timeout}))

    def key(self, session, keysym, pressed):
        arguments = GLib.Variant("(oa{sv}iu)", (session, {}, keysym, 1 if pressed else 0))
        self.bus.call_sync(PORTAL, OBJECT, REMOTE_DESKTOP, "NotifyKeyboardKeysym", arguments, None, Gio.DBusCallFlags.NONE, 10000, None)


def main():
    portal = Portal()
    say("portal version", portal.property("version"), "devices", portal.property("AvailableDeviceTypes"))
    code, results = portal.request("CreateSession", lambda token: GLib.Variant("(a{sv})", ({"handle_token": token, "session_handle_token": GLib.Variant("s", "tralvento")},)), 30)
    if code != 0:
        say("refused", code, results)
        return 1
    session = results["session_handle"]
    code, results = portal.request("SelectDevices", lambda token: GLib.Variant("(oa{sv})", (session, {"handle_token": token, "types": GLib.Variant("u", KEYBOARD)})), 30)
    if code != 0:
        say("refused", code, results)
        return 1
    code, results = portal.request("Start", lambda token: GLib.Variant("(osa{sv})", (session, "", {"handle_token": token})), 120)
    if code != 0:
        say("refused", code, results)
        return 1

    def send(steps):
        for kind, value in steps:
            if kind == "sleep":
                time.sleep(value)
            else:
                portal.key(session, value.keysym, kind == "press")
                time.sleep(KEY_GAP)

    # The first key of a new session can get lost: let it be this one.
    send(keyactions.steps(["key:shift"]))
    say("started", results.get("devices", 0))
    for line in sys.stdin:
        actions = line.split()
        if not actions:
            continue
        try:
            send(keyactions.steps(actions))
        except keyactions.ActionError as error:
            say("error", error)
            continue
        say("sent", line.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
