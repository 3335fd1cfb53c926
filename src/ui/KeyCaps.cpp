/*
 * Turns a shortcut into the key-cap labels shown for it: the modifiers first, in Ctrl, Alt, Shift,
 * Super order, then one label for the key. The key's label comes from the first of these that
 * yields one: the fixed symbol table for non-character keys, the keyboard layout's character, a
 * "#"-prefixed key code from StoredShortcut, and finally Qt's portable key text.
 */
#include "KeyCaps.h"

#include "KeyboardLayout.h"
#include "StoredShortcut.h"

#include <QKeySequence>

using namespace Qt::StringLiterals;

namespace KeyCaps {

namespace {

struct NamedKey
{
    Qt::Key key;
    const char16_t *text;
};

constexpr NamedKey namedKeys[] = {
    { Qt::Key_Return, u"↩" },
    { Qt::Key_Tab, u"⇥" },
    { Qt::Key_Space, u"Space" },
    { Qt::Key_Backspace, u"⌫" },
    { Qt::Key_Escape, u"⎋" },
    { Qt::Key_Delete, u"⌦" },
    { Qt::Key_Left, u"←" },
    { Qt::Key_Right, u"→" },
    { Qt::Key_Up, u"↑" },
    { Qt::Key_Down, u"↓" },
    { Qt::Key_Home, u"↖" },
    { Qt::Key_End, u"↘" },
    { Qt::Key_PageUp, u"⇞" },
    { Qt::Key_PageDown, u"⇟" },
    { Qt::Key_F1, u"F1" },
    { Qt::Key_F2, u"F2" },
    { Qt::Key_F3, u"F3" },
    { Qt::Key_F4, u"F4" },
    { Qt::Key_F5, u"F5" },
    { Qt::Key_F6, u"F6" },
    { Qt::Key_F7, u"F7" },
    { Qt::Key_F8, u"F8" },
    { Qt::Key_F9, u"F9" },
    { Qt::Key_F10, u"F10" },
    { Qt::Key_F11, u"F11" },
    { Qt::Key_F12, u"F12" },
};

}

QStringList of(QKeyCombination shortcut, KeyboardLayout *layout)
{
    const Qt::KeyboardModifiers modifiers = shortcut.keyboardModifiers();
    QStringList result;
    // Named as Linux desktops name them, in their usual order.
    if (modifiers & Qt::ControlModifier)
        result.append(u"Ctrl"_s);
    if (modifiers & Qt::AltModifier)
        result.append(u"Alt"_s);
    if (modifiers & Qt::ShiftModifier)
        result.append(u"Shift"_s);
    if (modifiers & Qt::MetaModifier)
        result.append(u"Super"_s);
    result.append(keyText(shortcut, layout));
    return result;
}

QString keyText(QKeyCombination key, KeyboardLayout *layout)
{
    // Only the keypad flag is kept. For example, Ctrl+Keypad 5 is looked up as Keypad+5, so the
    // modifiers already listed by of never reach the layout.
    const QKeyCombination place(key.keyboardModifiers() & Qt::KeypadModifier, key.key());
    // Keypad keys skip the table, so a keypad Enter or arrow is labelled by the later steps rather
    // than with the main key's symbol.
    if (!(place.keyboardModifiers() & Qt::KeypadModifier)) {
        for (const NamedKey &named : namedKeys) {
            if (named.key == place.key())
                return QString::fromUtf16(named.text);
        }
    }
    if (const std::optional<QString> character = layout ? layout->characterForKey(place) : std::nullopt; character && !character->isEmpty())
        return character->toUpper();
    if (const std::optional<StoredShortcut> stored = StoredShortcut::from(place))
        return u"#"_s + QString::number(stored->keyCode());
    return QKeySequence(place.toCombined()).toString(QKeySequence::PortableText);
}

}
