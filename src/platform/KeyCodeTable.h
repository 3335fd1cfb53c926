#pragma once

#include <QtGlobal>

#include <optional>
#include <span>

// The one mapping between the positional key codes that shortcuts are stored
// with (0 = A, 8 = C, 17 = T, 49 = Space, ...) and the keyboard's Linux input
// (evdev) codes. X11 key codes are evdev codes plus 8. Modifier keys follow
// the role mapping of the modifier flags: the Command keys are the Ctrl keys,
// the Control keys the Super keys.
namespace KeyCodeTable {

struct Entry
{
    quint32 keyCode;
    quint16 evdevCode;
};

// Every mapped key, each code appearing once on either side.
std::span<const Entry> entries();

std::optional<quint8> toX11(quint32 keyCode);
std::optional<quint32> fromX11(quint8 x11KeyCode);

// The modifier keys themselves (Command, Shift, Caps Lock, Option, Control,
// Function, left and right): pressed alone they only change the flags of
// the next key.
constexpr bool isModifierKey(quint32 keyCode)
{
    return keyCode >= 54 && keyCode <= 63;
}

}
