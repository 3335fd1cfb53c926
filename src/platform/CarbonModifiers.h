#pragma once

#include <QtGlobal>

// The modifier bits of a stored shortcut (the Carbon encoding). Other bits
// may be present in a stored value; they are carried along unchanged.
namespace CarbonModifiers {
constexpr quint32 cmdKey = 0x100;
constexpr quint32 shiftKey = 0x200;
constexpr quint32 optionKey = 0x800;
constexpr quint32 controlKey = 0x1000;
}
