#!/usr/bin/python3
"""Stands in for systemd-logind on the private system bus of the GNOME test
session: the manager, the user and one active Wayland session, with what
GNOME Shell and gnome-settings-daemon read of them, and inhibitor locks that
are handed out and never taken back. Nothing can be suspended or switched
off. Runs until its bus goes away."""
import os

from gi.repository import Gio, GLib

NAME = "org.freedesktop.login1"
ROOT = "/org/freedesktop/login1"
SESSION = ROOT + "/session/_31"
USER = ROOT + "/user/_%d" % os.getuid()
SEAT = ROOT + "/seat/seat0"

INTROSPECTION = """<node>
<interface name="org.freedesktop.login1.Manager">
  <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetUser"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSeat"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="ListSessions"><arg type="a(susso)" direction="out"/></method>
  <method name="Inhibit">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="h" direction="out"/>
  </method>
  %(can)s
  <property name="IdleHint" type="b" access="read"/>
  <property name="IdleSinceHint" type="t" access="read"/>
  <property name="IdleSinceHintMonotonic" type="t" access="read"/>
  <property name="IdleAction" type="s" access="read"/>
  <property name="PreparingForShutdown" type="b" access="read"/>
  <property name="PreparingForSleep" type="b" access="read"/>
  <property name="Docked" type="b" access="read"/>
  <property name="LidClosed" type="b" access="read"/>
  <property name="OnExternalPower" type="b" access="read"/>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
  <signal name="PrepareForShutdown"><arg type="b"/></signal>
</interface>
<interface name="org.freedesktop.login1.User">
  <property name="UID" type="u" access="read"/>
  <property name="Name" type="s" access="read"/>
  <property name="State" type="s" access="read"/>
  <property name="Display" type="(so)" access="read"/>
  <property name="Sessions" type="a(so)" access="read"/>
</interface>
<interface name="org.freedesktop.login1.Session">
  <method name="Activate"/>
  <method name="Lock"/>
  <method name="Unlock"/>
  <method name="SetLockedHint"><arg type="b" direction="in"/></method>
  <method name="SetIdleHint"><arg type="b" direction="in"/></method>
  <property name="Id" type="s" access="read"/>
  <property name="Name" type="s" access="read"/>
  <property name="User" type="(uo)" access="read"/>
  <property name="Seat" type="(so)" access="read"/>
  <property name="Type" type="s" access="read"/>
  <property name="Class" type="s" access="read"/>
  <property name="State" type="s" access="read"/>
  <property name="Active" type="b" access="read"/>
  <property name="Remote" type="b" access="read"/>
  <property name="LockedHint" type="b" access="read"/>
  <property name="IdleHint" type="b" access="read"/>
  <signal name="Lock"/>
  <signal name="Unlock"/>
</interface>
</node>"""
CAN = ["CanPowerOff", "CanReboot", "CanSuspend", "CanHibernate", "CanHybridSleep", "CanSuspendThenHibernate", "CanRebootToBootLoaderMenu"]

user_name = os.environ.get("USER") or "root"
session_state = {"LockedHint": False, "IdleHint": False}
PROPERTIES = {
    "org.freedesktop.login1.Manager": {
        "IdleHint": GLib.Variant("b", False),
        "IdleSinceHint": GLib.Variant("t", 0),
        "IdleSinceHintMonotonic": GLib.Variant("t", 0),
        "IdleAction": GLib.Variant("s", "ignore"),
        "PreparingForShutdown": GLib.Variant("b", False),
        "PreparingForSleep": GLib.Variant("b", False),
        "Docked": GLib.Variant("b", False),
        "LidClosed": GLib.Variant("b", False),
        "OnExternalPower": GLib.Variant("b", True),
    },
    "org.freedesktop.login1.User": {
        "UID": GLib.Variant("u", os.getuid()),
        "Name": GLib.Variant("s", user_name),
        "State": GLib.Variant("s", "active"),
        "Display": GLib.Variant("(so)", ("1", SESSION)),
        "Sessions": GLib.Variant("a(so)", [("1", SESSION)]),
    },
    "org.freedesktop.login1.Session": {
        "Id": GLib.Variant("s", "1"),
        "Name": GLib.Variant("s", user_name),
        "User": GLib.Variant("(uo)", (os.getuid(), USER)),
        "Seat": GLib.Variant("(so)", ("seat0", SEAT)),
        "Type": GLib.Variant("s", "wayland"),
        "Class": GLib.Variant("s", "user"),
        "State": GLib.Variant("s", "active"),
        "Active": GLib.Variant("b", True),
        "Remote": GLib.Variant("b", False),
    },
}
inhibitors = []


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method in CAN:
        invocation.return_value(GLib.Variant("(s)", ("na",)))
    elif method in ("GetSession", "GetSessionByPID"):
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))
    elif method == "GetUser":
        invocation.return_value(GLib.Variant("(o)", (USER,)))
    elif method == "GetSeat":
        invocation.return_value(GLib.Variant("(o)", (SEAT,)))
    elif method == "ListSessions":
        invocation.return_value(GLib.Variant("(a(susso))", ([("1", os.getuid(), user_name, "seat0", SESSION)],)))
    elif method == "Inhibit":
        kept, handed = os.pipe()
        inhibitors.append(kept)
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), Gio.UnixFDList.new_from_array([handed]))
    elif method in ("SetLockedHint", "SetIdleHint"):
        session_state[method[3:]] = parameters.unpack()[0]
        invocation.return_value(None)
    elif method in ("Lock", "Unlock"):
        connection.emit_signal(None, SESSION, interface, method, None)
        invocation.return_value(None)
    else:
        invocation.return_value(None)


def on_property(connection, sender, path, interface, name):
    if name in session_state and interface.endswith("Session"):
        return GLib.Variant("b", session_state[name])
    return PROPERTIES[interface][name]


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM)
    can = "".join('<method name="%s"><arg type="s" direction="out"/></method>' % name for name in CAN)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION % {"can": can})
    interfaces = {interface.name: interface for interface in node.interfaces}
    bus.register_object(ROOT, interfaces["org.freedesktop.login1.Manager"], on_call, on_property, None)
    bus.register_object(USER, interfaces["org.freedesktop.login1.User"], on_call, on_property, None)
    bus.register_object(ROOT + "/user/self", interfaces["org.freedesktop.login1.User"], on_call, on_property, None)
    bus.register_object(SESSION, interfaces["org.freedesktop.login1.Session"], on_call, on_property, None)
    bus.register_object(ROOT + "/session/auto", interfaces["org.freedesktop.login1.Session"], on_call, on_property, None)
    loop = GLib.MainLoop()
    bus.connect("closed", lambda *_: loop.quit())
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
