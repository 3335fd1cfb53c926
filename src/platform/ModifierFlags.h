#pragma once

#include <QtGlobal>

// Key-event modifier flags, with the bit values the stored shortcuts and the
// capture logic use. On Linux: Command = Ctrl, Option = Alt, Shift = Shift,
// Control = Super.
namespace ModifierFlags {
constexpr quint64 capsLock = 0x10000;
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;
constexpr quint64 option = 0x80000;
constexpr quint64 command = 0x100000;
constexpr quint64 numericPad = 0x200000;
constexpr quint64 function = 0x800000;
}
