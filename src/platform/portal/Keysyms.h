#pragma once

#include <QKeyCombination>
#include <QList>

#include <optional>
#include <utility>

namespace Keysyms {

// The X keysym a key sends unshifted: a letter as its lower case, so that
// Ctrl+V does not arrive as Ctrl+Shift+V. Nullopt for a key without one.
std::optional<int> forKey(Qt::Key key);

// The key transitions (keysym, pressed) of one keystroke: its modifiers
// down, the key down and up, the modifiers up in reverse. Empty when the key
// has no keysym.
QList<std::pair<int, bool>> keystroke(QKeyCombination combination);

}
