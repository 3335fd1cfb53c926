#pragma once

#include <QString>

#include <optional>

// The active keyboard layout, asked what a key types.
class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;

    // The text the key at `keyCode` (the positional key code space of
    // KeyCombo) types with no modifier held, in the current layout. Absent
    // when the key is unknown, types nothing on its own (a dead key) or no
    // layout can be read.
    virtual std::optional<QString> characterForKeyCode(quint32 keyCode) = 0;
};
