"""Key actions as the Wayland test drivers take them on their command line or
standard input, turned into presses and releases of keys that carry both
their evdev code (KWin's fake input, mutter's virtual keyboard) and their
keysym (the RemoteDesktop portal).

    key:NAME         one key: Return, Escape, Tab, BackSpace, Delete, Home,
                     End, Left, Right, Up, Down, space, a single character
    combo:A+B+...    pressed in order, released in reverse: combo:ctrl+alt+t
    type:TEXT        printable ASCII, one key after the other, Shift added
                     where the US layout needs it
    sleep:SECONDS    a pause

Steps are (kind, key) with kind "press" or "release", or ("sleep", seconds).
"""

from collections import namedtuple

Key = namedtuple("Key", "name code keysym")

MODIFIERS = {
    "ctrl": Key("ctrl", 29, 0xFFE3),
    "shift": Key("shift", 42, 0xFFE1),
    "alt": Key("alt", 56, 0xFFE9),
    "super": Key("super", 125, 0xFFEB),
}

NAMED = {
    "Escape": (1, 0xFF1B),
    "BackSpace": (14, 0xFF08),
    "Tab": (15, 0xFF09),
    "Return": (28, 0xFF0D),
    "space": (57, 0x20),
    "Home": (102, 0xFF50),
    "Up": (103, 0xFF52),
    "Left": (105, 0xFF51),
    "Right": (106, 0xFF53),
    "End": (107, 0xFF57),
    "Down": (108, 0xFF54),
    "Delete": (111, 0xFFFF),
}

# Unshifted character -> evdev code on the US layout, then what Shift makes of it.
_UNSHIFTED = {
    **dict(zip("1234567890", range(2, 12))),
    "-": 12, "=": 13, "[": 26, "]": 27, ";": 39, "'": 40, "`": 41, "\\": 43,
    ",": 51, ".": 52, "/": 53, " ": 57,
    **dict(zip("qwertyuiop", range(16, 26))),
    **dict(zip("asdfghjkl", range(30, 39))),
    **dict(zip("zxcvbnm", range(44, 51))),
}
_SHIFTED = dict(zip('!@#$%^&*()_+{}:"~|<>?', "1234567890-=[];'`\\,./"))
_SHIFTED.update({c.upper(): c for c in "abcdefghijklmnopqrstuvwxyz"})


class ActionError(ValueError):
    pass


def character_key(char):
    """The key that types char, and whether Shift is needed for it."""
    base, shifted = (_SHIFTED[char], True) if char in _SHIFTED else (char, False)
    if base not in _UNSHIFTED:
        raise ActionError("no key types %r on the US layout" % char)
    return Key(base, _UNSHIFTED[base], ord(base)), shifted


def named_key(name):
    if name in MODIFIERS:
        return MODIFIERS[name]
    if name in NAMED:
        code, keysym = NAMED[name]
        return Key(name, code, keysym)
    if len(name) == 1:
        key, shifted = character_key(name)
        if not shifted:
            return key
    raise ActionError("unknown key %r" % name)


def steps(actions):
    """All steps of the actions, or ActionError before any is sent."""
    result = []
    for action in actions:
        kind, colon, argument = action.partition(":")
        if not colon or (not argument and kind != "type"):
            raise ActionError("not an action: %r" % action)
        if kind == "sleep":
            try:
                seconds = float(argument)
            except ValueError:
                raise ActionError("not a number of seconds: %r" % action) from None
            result.append(("sleep", seconds))
        elif kind in ("key", "combo"):
            names = argument.split("+") if kind == "combo" else [argument]
            keys = [named_key(name) for name in names]
            result += [("press", key) for key in keys]
            result += [("release", key) for key in reversed(keys)]
        elif kind == "type":
            for char in argument:
                key, shifted = character_key(char)
                chord = [MODIFIERS["shift"], key] if shifted else [key]
                result += [("press", k) for k in chord]
                result += [("release", k) for k in reversed(chord)]
        else:
            raise ActionError("unknown action %r" % kind)
    return result
