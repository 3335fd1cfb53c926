/*
 * Maps a Qt key combination to an xkbcommon keysym name and value. name() tries the digits first,
 * then the table of named keys matched on both key and keypad flag, then letters, function keys
 * and Latin-1 code points named by xkbcommon. keysym() turns that name back into a value with
 * xkb_keysym_from_name, so both functions agree on which keys have none.
 */
#include "KeySymbols.h"

#include <xkbcommon/xkbcommon.h>

#include <array>

namespace {

// One row of the table: a row matches only when `keypad` equals whether KeypadModifier is set, so
// one Qt key can carry a main-block name and a different keypad name.
struct Entry
{
    Qt::Key key;
    bool keypad;
    // Null for a key that has no keysym here: name() then returns empty at once instead of going
    // on to the Latin-1 lookup further down.
    const char *name;
};

// The keys that are not letters, digits, function keys or Latin-1
// characters named by their code point; no name for a place without one.
constexpr std::array entries {
    Entry { Qt::Key_Minus, false, "minus" },
    Entry { Qt::Key_Equal, false, "equal" },
    Entry { Qt::Key_BracketLeft, false, "bracketleft" },
    Entry { Qt::Key_BracketRight, false, "bracketright" },
    Entry { Qt::Key_Semicolon, false, "semicolon" },
    Entry { Qt::Key_Apostrophe, false, "apostrophe" },
    Entry { Qt::Key_QuoteLeft, false, "grave" },
    Entry { Qt::Key_Backslash, false, "backslash" },
    Entry { Qt::Key_Comma, false, "comma" },
    Entry { Qt::Key_Period, false, "period" },
    Entry { Qt::Key_Slash, false, "slash" },
    Entry { Qt::Key_Less, false, "less" },
    Entry { Qt::Key_Return, false, "Return" },
    // Qt's Enter is the keypad's, with or without the flag.
    Entry { Qt::Key_Enter, false, "KP_Enter" },
    Entry { Qt::Key_Tab, false, "Tab" },
    Entry { Qt::Key_Space, false, "space" },
    Entry { Qt::Key_Backspace, false, "BackSpace" },
    Entry { Qt::Key_Escape, false, "Escape" },
    Entry { Qt::Key_Insert, false, "Insert" },
    Entry { Qt::Key_Delete, false, "Delete" },
    Entry { Qt::Key_Home, false, "Home" },
    Entry { Qt::Key_End, false, "End" },
    Entry { Qt::Key_PageUp, false, "Page_Up" },
    Entry { Qt::Key_PageDown, false, "Page_Down" },
    Entry { Qt::Key_Left, false, "Left" },
    Entry { Qt::Key_Right, false, "Right" },
    Entry { Qt::Key_Up, false, "Up" },
    Entry { Qt::Key_Down, false, "Down" },
    Entry { Qt::Key_Menu, false, "Menu" },
    Entry { Qt::Key_Control, false, "Control_L" },
    Entry { Qt::Key_Shift, false, "Shift_L" },
    Entry { Qt::Key_Alt, false, "Alt_L" },
    Entry { Qt::Key_Meta, false, "Super_L" },
    Entry { Qt::Key_Super_L, false, "Super_L" },
    Entry { Qt::Key_Super_R, false, "Super_R" },
    Entry { Qt::Key_CapsLock, false, "Caps_Lock" },
    Entry { Qt::Key_NumLock, false, "Num_Lock" },
    Entry { Qt::Key_VolumeUp, false, "XF86AudioRaiseVolume" },
    Entry { Qt::Key_VolumeDown, false, "XF86AudioLowerVolume" },
    Entry { Qt::Key_VolumeMute, false, "XF86AudioMute" },
    // Japanese keyboards' places a US layout leaves empty.
    Entry { Qt::Key_yen, false, nullptr },
    Entry { Qt::Key_Underscore, false, nullptr },
    Entry { Qt::Key_Hangul, false, "Hangul" },
    Entry { Qt::Key_Hangul_Hanja, false, "Hangul_Hanja" },
    Entry { Qt::Key_Slash, true, "KP_Divide" },
    Entry { Qt::Key_Asterisk, true, "KP_Multiply" },
    Entry { Qt::Key_Minus, true, "KP_Subtract" },
    Entry { Qt::Key_Plus, true, "KP_Add" },
    Entry { Qt::Key_Enter, true, "KP_Enter" },
    Entry { Qt::Key_Period, true, "KP_Decimal" },
    Entry { Qt::Key_Equal, true, "KP_Equal" },
    Entry { Qt::Key_Comma, true, "KP_Separator" },
};

// Both ranges are inclusive, and the codes between them are not counted as Latin-1.
bool isLatin1(int key)
{
    // Qt numbers these keys by their code point, as X numbers their keysyms.
    return (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) || (key >= Qt::Key_nobreakspace && key <= Qt::Key_ydiaeresis);
}

}

namespace KeySymbols {

QByteArray name(QKeyCombination combination)
{
    // Only KeypadModifier is read from the modifiers; Ctrl, Shift and the rest do not change the
    // name.
    const int key = combination.key();
    const bool keypad = combination.keyboardModifiers().testFlag(Qt::KeypadModifier);
    // Digits are handled before the table: Key_5 gives "5", and with KeypadModifier "KP_5".
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const char digit = char('0' + (key - Qt::Key_0));
        return keypad ? QByteArray("KP_").append(digit) : QByteArray(1, digit);
    }
    // Linear scan where the first match wins, so Key_Meta and Key_Super_L both resolve to
    // "Super_L".
    for (const Entry &entry : entries) {
        if (entry.key == key && entry.keypad == keypad) {
            return entry.name ? QByteArray(entry.name) : QByteArray();
        }
    }
    // A keypad key that is not in the table gets no name rather than the name of its main-block
    // twin.
    if (keypad) {
        return {};
    }
    // Qt's letter codes are the upper-case ones; the offset gives lower case, so Key_C becomes
    // "c".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return QByteArray(1, char('a' + (key - Qt::Key_A)));
    }
    // The function keys are contiguous, so Key_F12 gives "F" followed by 12 - 1 + 1, that is
    // "F12".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return QByteArray("F").append(QByteArray::number(key - Qt::Key_F1 + 1));
    }
    if (isLatin1(key)) {
        std::array<char, 64> buffer {};
        // A positive result means xkbcommon wrote a name into the zeroed buffer; zero or less
        // leaves the key nameless.
        if (xkb_keysym_get_name(xkb_keysym_t(key), buffer.data(), buffer.size()) > 0) {
            return QByteArray(buffer.data());
        }
    }
    return {};
}

quint32 keysym(QKeyCombination combination)
{
    const QByteArray keyName = name(combination);
    // An empty name yields NoSymbol without asking xkbcommon; otherwise the name is looked up with
    // exact case (no flags), so the table's spellings must match xkbcommon's.
    return keyName.isEmpty() ? quint32(XKB_KEY_NoSymbol) : quint32(xkb_keysym_from_name(keyName.constData(), XKB_KEYSYM_NO_FLAGS));
}

}
