/*
 * Writes a Qt key combination in the text each desktop's shortcut service takes. The key is named
 * by KeySymbols, and the modifiers always come in the order Control, Alt, Shift, Meta. It also
 * reduces GTK accelerators to one form, so that two of them can be compared as strings.
 */
#include "ShortcutNotation.h"

#include "KeySymbols.h"

#include <QStringList>

namespace {

// An empty name from KeySymbols means the key has no name, so every notation that needs one
// returns nullopt for it.
std::optional<QString> keySymName(QKeyCombination combination)
{
    const QByteArray name = KeySymbols::name(combination);
    return name.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(name));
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
    // For example, Ctrl+Shift on a key named "t" gives "CTRL+SHIFT+t", whatever order the
    // modifiers were pressed in.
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
    // The same combination gives "<Control><Shift>t"; the modifiers are joined with no separator.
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

// toCombined keeps the modifier flags, KeypadModifier included, and the key in a single int.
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
    // Reads every leading "<...>" group. An unclosed '<' or an unknown modifier name makes the
    // whole accelerator unreadable, and a repeated modifier simply sets its flag again.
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
    // A missing key, or a bracket left over after the modifiers, as in "<Control>a<", is
    // unreadable.
    if (key.isEmpty() || key.contains(u'<') || key.contains(u'>')) {
        return std::nullopt;
    }
    // Only a single character is folded to lower case ("A" to "a"); a named key such as "Return"
    // keeps its case.
    if (key.size() == 1) {
        key = key.toLower();
    }
    // The modifiers are written back in a fixed order with canonical names. For example, "
    // <Shift><ctrl>A" is trimmed, sets shift and then control, and folds the key to give
    // "<Control><Shift>a".
    return QStringLiteral("%1%2%3%4%5")
        .arg(control ? QStringLiteral("<Control>") : QString(), alt ? QStringLiteral("<Alt>") : QString(),
            shift ? QStringLiteral("<Shift>") : QString(), super ? QStringLiteral("<Super>") : QString(), key);
}

}
