#pragma once

#include <QtGlobal>

#include <optional>

class QKeyEvent;

// The ModifierFlags bits of a key event: Command = Ctrl, Option = Alt,
// Shift = Shift, Control = Super; Caps Lock from the keyboard's lock state;
// the numeric-pad flag for keypad keys; the function flag for function,
// arrow and navigation keys.
quint64 keyEventFlags(const QKeyEvent &event);

// The positional key code (the KeyCombo key code space) of the physical key,
// absent for a key without one.
std::optional<quint32> keyEventKeyCode(const QKeyEvent &event);
