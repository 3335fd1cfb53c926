#pragma once

#include <QKeyCombination>
#include <QList>

#include <array>
#include <optional>
#include <utility>

// The key transitions (key, pressed) of one keystroke: the keys of its
// modifiers down in the order Ctrl, Shift, Alt, Meta, the key down and up,
// the modifier keys up in reverse. `modifierKey` gives the key of one
// modifier, nullopt where there is none (that modifier is then left out).
namespace Keystroke {

inline constexpr std::array<Qt::KeyboardModifier, 4> modifierOrder { Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier,
    Qt::MetaModifier };

// The key that holds `modifier` (the left one): Meta is the Super key.
constexpr Qt::Key modifierKey(Qt::KeyboardModifier modifier)
{
    switch (modifier) {
    case Qt::ControlModifier:
        return Qt::Key_Control;
    case Qt::ShiftModifier:
        return Qt::Key_Shift;
    case Qt::AltModifier:
        return Qt::Key_Alt;
    case Qt::MetaModifier:
        return Qt::Key_Meta;
    default:
        return Qt::Key_unknown;
    }
}

// The same with the modifier keys chosen: `held` down in order, the key down
// and up, `held` up in reverse.
template<typename Key>
QList<std::pair<Key, bool>> transitions(Key key, const QList<Key> &held)
{
    QList<std::pair<Key, bool>> result;
    for (const Key &modifier : held) {
        result.append({ modifier, true });
    }
    result.append({ key, true });
    result.append({ key, false });
    for (auto it = held.crbegin(); it != held.crend(); ++it) {
        result.append({ *it, false });
    }
    return result;
}

template<typename Key, typename ModifierKey>
QList<std::pair<Key, bool>> transitions(Key key, Qt::KeyboardModifiers modifiers, ModifierKey modifierKey)
{
    QList<Key> held;
    for (const Qt::KeyboardModifier modifier : modifierOrder) {
        if (modifiers & modifier) {
            if (const std::optional<Key> pressed = modifierKey(modifier)) {
                held.append(*pressed);
            }
        }
    }
    return transitions(key, held);
}

}
