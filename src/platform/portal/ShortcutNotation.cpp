#include "ShortcutNotation.h"

#include <QStringList>

#include <array>

namespace {

struct KeySym
{
    Qt::Key key;
    bool keypad;
    const char *name;
};

// The keysyms a US layout gives the keys with a place that are not letters,
// digits or function keys.
constexpr std::array keySyms {
    KeySym { Qt::Key_Minus, false, "minus" },
    KeySym { Qt::Key_Equal, false, "equal" },
    KeySym { Qt::Key_BracketLeft, false, "bracketleft" },
    KeySym { Qt::Key_BracketRight, false, "bracketright" },
    KeySym { Qt::Key_Semicolon, false, "semicolon" },
    KeySym { Qt::Key_Apostrophe, false, "apostrophe" },
    KeySym { Qt::Key_QuoteLeft, false, "grave" },
    KeySym { Qt::Key_Backslash, false, "backslash" },
    KeySym { Qt::Key_Comma, false, "comma" },
    KeySym { Qt::Key_Period, false, "period" },
    KeySym { Qt::Key_Slash, false, "slash" },
    KeySym { Qt::Key_Less, false, "less" },
    KeySym { Qt::Key_Return, false, "Return" },
    KeySym { Qt::Key_Tab, false, "Tab" },
    KeySym { Qt::Key_Space, false, "space" },
    KeySym { Qt::Key_Backspace, false, "BackSpace" },
    KeySym { Qt::Key_Escape, false, "Escape" },
    KeySym { Qt::Key_Insert, false, "Insert" },
    KeySym { Qt::Key_Delete, false, "Delete" },
    KeySym { Qt::Key_Home, false, "Home" },
    KeySym { Qt::Key_End, false, "End" },
    KeySym { Qt::Key_PageUp, false, "Page_Up" },
    KeySym { Qt::Key_PageDown, false, "Page_Down" },
    KeySym { Qt::Key_Left, false, "Left" },
    KeySym { Qt::Key_Right, false, "Right" },
    KeySym { Qt::Key_Up, false, "Up" },
    KeySym { Qt::Key_Down, false, "Down" },
    KeySym { Qt::Key_Menu, false, "Menu" },
    KeySym { Qt::Key_VolumeUp, false, "XF86AudioRaiseVolume" },
    KeySym { Qt::Key_VolumeDown, false, "XF86AudioLowerVolume" },
    KeySym { Qt::Key_VolumeMute, false, "XF86AudioMute" },
    KeySym { Qt::Key_Slash, true, "KP_Divide" },
    KeySym { Qt::Key_Asterisk, true, "KP_Multiply" },
    KeySym { Qt::Key_Minus, true, "KP_Subtract" },
    KeySym { Qt::Key_Plus, true, "KP_Add" },
    KeySym { Qt::Key_Enter, true, "KP_Enter" },
    KeySym { Qt::Key_Period, true, "KP_Decimal" },
    KeySym { Qt::Key_Equal, true, "KP_Equal" },
    KeySym { Qt::Key_Comma, true, "KP_Separator" },
};

std::optional<QString> keySymName(QKeyCombination combination)
{
    const int key = combination.key();
    const bool keypad = combination.keyboardModifiers().testFlag(Qt::KeypadModifier);
    if (!keypad && key >= Qt::Key_A && key <= Qt::Key_Z) {
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const QString digit(QChar(u'0' + (key - Qt::Key_0)));
        return keypad ? QStringLiteral("KP_") + digit : digit;
    }
    if (!keypad && key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    }
    for (const KeySym &entry : keySyms) {
        if (entry.key == key && entry.keypad == keypad) {
            return QString::fromLatin1(entry.name);
        }
    }
    return std::nullopt;
}

}

namespace ShortcutNotation {

std::optional<QString> portalTrigger(QKeyCombination combination)
{
    const std::optional<QString> key = keySymName(combination);
    if (!key) {
        return std::nullopt;
    }
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QStringList parts;
    if (modifiers & Qt::ControlModifier) {
        parts.append(QStringLiteral("CTRL"));
    }
    if (modifiers & Qt::AltModifier) {
        parts.append(QStringLiteral("ALT"));
    }
    if (modifiers & Qt::ShiftModifier) {
        parts.append(QStringLiteral("SHIFT"));
    }
    if (modifiers & Qt::MetaModifier) {
        parts.append(QStringLiteral("LOGO"));
    }
    parts.append(*key);
    return parts.join(u'+');
}

std::optional<QString> gnomeAccelerator(QKeyCombination combination)
{
    const std::optional<QString> key = keySymName(combination);
    if (!key) {
        return std::nullopt;
    }
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString accelerator;
    if (modifiers & Qt::ControlModifier) {
        accelerator += QStringLiteral("<Control>");
    }
    if (modifiers & Qt::AltModifier) {
        accelerator += QStringLiteral("<Alt>");
    }
    if (modifiers & Qt::ShiftModifier) {
        accelerator += QStringLiteral("<Shift>");
    }
    if (modifiers & Qt::MetaModifier) {
        accelerator += QStringLiteral("<Super>");
    }
    return accelerator + *key;
}

int kglobalaccelKey(QKeyCombination combination)
{
    // QKeySequence has no keypad keys of its own: the keypad flag is part of
    // the code, as KDE's shortcut settings write it.
    return combination.toCombined();
}

std::optional<QString> normalAccelerator(const QString &accelerator)
{
    const QString text = accelerator.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == u'<') {
        const qsizetype end = text.indexOf(u'>', at);
        if (end < 0) {
            return std::nullopt;
        }
        const QString modifier = text.mid(at + 1, end - at - 1).toLower();
        if (modifier == u"control" || modifier == u"ctrl" || modifier == u"ctl" || modifier == u"primary") {
            control = true;
        } else if (modifier == u"alt" || modifier == u"mod1") {
            alt = true;
        } else if (modifier == u"shift" || modifier == u"shft") {
            shift = true;
        } else if (modifier == u"super" || modifier == u"mod4" || modifier == u"meta" || modifier == u"hyper") {
            super = true;
        } else {
            return std::nullopt;
        }
        at = end + 1;
    }
    QString key = text.mid(at);
    if (key.isEmpty() || key.contains(u'<') || key.contains(u'>')) {
        return std::nullopt;
    }
    if (key.size() == 1) {
        key = key.toLower();
    }
    return QStringLiteral("%1%2%3%4%5")
        .arg(control ? QStringLiteral("<Control>") : QString(), alt ? QStringLiteral("<Alt>") : QString(),
            shift ? QStringLiteral("<Shift>") : QString(), super ? QStringLiteral("<Super>") : QString(), key);
}

}
