#pragma once

#include <QKeyCombination>
#include <QList>

#include <utility>

namespace Keysyms {

// The key transitions (keysym, pressed) of one keystroke, as Keystroke
// orders them, each key as KeySymbols names it. A key Qt marks as on the
// keypad that has no keypad keysym (an arrow with Num Lock off) goes as that
// key. Empty when the key has no keysym.
QList<std::pair<int, bool>> keystroke(QKeyCombination combination);

}
