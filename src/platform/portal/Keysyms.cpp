#include "Keysyms.h"

#include <QHash>

namespace {

struct Modifier
{
    Qt::KeyboardModifier modifier;
    int keysym;
};

// Pressed in this order, released in the reverse.
constexpr Modifier modifiers[] = {
    { Qt::ControlModifier, 0xffe3 }, // Control_L
    { Qt::ShiftModifier, 0xffe1 }, // Shift_L
    { Qt::AltModifier, 0xffe9 }, // Alt_L
    { Qt::MetaModifier, 0xffeb }, // Super_L
};

const QHash<int, int> &specialKeys()
{
    static const QHash<int, int> table {
        { Qt::Key_Return, 0xff0d },
        { Qt::Key_Enter, 0xff8d },
        { Qt::Key_Escape, 0xff1b },
        { Qt::Key_Tab, 0xff09 },
        { Qt::Key_Backspace, 0xff08 },
        { Qt::Key_Delete, 0xffff },
        { Qt::Key_Insert, 0xff63 },
        { Qt::Key_Home, 0xff50 },
        { Qt::Key_End, 0xff57 },
        { Qt::Key_Left, 0xff51 },
        { Qt::Key_Up, 0xff52 },
        { Qt::Key_Right, 0xff53 },
        { Qt::Key_Down, 0xff54 },
        { Qt::Key_PageUp, 0xff55 },
        { Qt::Key_PageDown, 0xff56 },
        { Qt::Key_Control, 0xffe3 },
        { Qt::Key_Shift, 0xffe1 },
        { Qt::Key_Alt, 0xffe9 },
        { Qt::Key_Meta, 0xffeb },
    };
    return table;
}

}

std::optional<int> Keysyms::forKey(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return 'a' + (key - Qt::Key_A);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return 0xffbe + (key - Qt::Key_F1);
    }
    // Qt names the rest of Latin-1 by its code point, as X does.
    if ((key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) || (key >= Qt::Key_nobreakspace && key <= Qt::Key_ydiaeresis)) {
        return int(key);
    }
    const auto found = specialKeys().constFind(key);
    if (found != specialKeys().constEnd()) {
        return *found;
    }
    return std::nullopt;
}

QList<std::pair<int, bool>> Keysyms::keystroke(QKeyCombination combination)
{
    const std::optional<int> keysym = forKey(combination.key());
    if (!keysym) {
        return {};
    }
    QList<int> held;
    for (const Modifier &modifier : modifiers) {
        if (combination.keyboardModifiers() & modifier.modifier) {
            held.append(modifier.keysym);
        }
    }
    QList<std::pair<int, bool>> transitions;
    for (const int modifier : std::as_const(held)) {
        transitions.append({ modifier, true });
    }
    transitions.append({ *keysym, true });
    transitions.append({ *keysym, false });
    for (auto it = held.crbegin(); it != held.crend(); ++it) {
        transitions.append({ *it, false });
    }
    return transitions;
}
