#pragma once

#include <QKeyCombination>
#include <QStringList>

class KeyboardLayout;

namespace KeyCaps {

// The key caps of a shortcut: "Ctrl", "Alt", "Shift", "Super" (those held,
// in that order), then the key.
QStringList of(QKeyCombination shortcut, KeyboardLayout *layout);

// The text of one key: a fixed glyph or name, else what `layout` has it
// type (upper-cased), else "#" and the code it is stored under.
QString keyText(QKeyCombination key, KeyboardLayout *layout);

}
