#pragma once

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <optional>

// Which copy and paste keys a window's program takes, judged from its
// WM_CLASS. Terminal emulators pass Ctrl+C on to the running program as an
// interrupt, so they must never receive it.
enum class TerminalCopyKeys {
    // Not a terminal: Ctrl+C and Ctrl+V.
    NotATerminal,
    // A terminal whose own copy and paste keys are Ctrl+Shift+C and
    // Ctrl+Shift+V.
    ControlShift,
    // A terminal with no copy or paste key that is safe to send (xterm and
    // rxvt turn Ctrl+Shift+C into the same interrupt as Ctrl+C), or one we do
    // not know.
    NoSafeKeys,
};

TerminalCopyKeys terminalCopyKeys(const QString &instanceName, const QString &className);

// The same judged from the accessibility bus (Wayland, where no window has a
// class): the application's name, and whether its focused object has the
// terminal role.
TerminalCopyKeys accessibleTerminalCopyKeys(const QString &applicationName, bool terminalRole);

// What to send for `key` to the program in front, whose copy and paste keys
// `frontCopyKeys` tells (asked for Ctrl+C and Ctrl+V only): those become
// Ctrl+Shift+C and Ctrl+Shift+V in a terminal that has them, and nothing at
// all in one that has none; every other key goes as it is.
std::optional<QKeyCombination> keystrokeFor(QKeyCombination key, const std::function<TerminalCopyKeys()> &frontCopyKeys);
