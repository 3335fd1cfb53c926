/*
 * Decides which keys copy and paste in the front window, by whether its names mark a terminal. A
 * name is trimmed, lower-cased and cut to its last dot-separated part. It is then matched against
 * a set of terminals that copy with Ctrl+Shift, and a set plus name patterns for terminals with no
 * keystroke that can be sent safely. keystrokeFor() rewrites only Ctrl+C and Ctrl+V by that
 * verdict, and asks for it only for those two keys.
 */
#include "TerminalCopyKeys.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Reverse-domain class names ("org.wezfurlong.wezterm") are known by their
// last part.
QString normalized(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    // With no dot, lastIndexOf gives -1 and mid(0) keeps the whole name: "org.wezfurlong.wezterm"
    // becomes "wezterm", and "konsole" stays "konsole".
    return lower.mid(lower.lastIndexOf(u'.') + 1);
}

TerminalCopyKeys classify(const QString &name)
{
    static const QSet<QString> controlShift {
        u"gnome-terminal"_s,
        u"gnome-terminal-server"_s,
        u"konsole"_s,
        u"yakuake"_s,
        u"xfce4-terminal"_s,
        u"kitty"_s,
        u"alacritty"_s,
        u"terminator"_s,
        u"tilix"_s,
        u"lxterminal"_s,
        u"mate-terminal"_s,
        u"qterminal"_s,
        u"st"_s,
        u"st-256color"_s,
        u"foot"_s,
        u"footclient"_s,
        u"wezterm"_s,
        u"wezterm-gui"_s,
        u"sakura"_s,
        u"terminology"_s,
        u"guake"_s,
        u"tilda"_s,
        u"ghostty"_s,
        u"ptyxis"_s,
        u"kgx"_s,
        u"blackbox"_s,
        u"deepin-terminal"_s,
        u"cool-retro-term"_s,
        u"contour"_s,
        u"rio"_s,
        u"hyper"_s,
        u"tabby"_s,
        u"termite"_s,
        u"roxterm"_s,
        u"lilyterm"_s,
        u"termit"_s,
        u"extraterm"_s,
        u"terminal"_s,
    };
    static const QSet<QString> noSafeKeys {
        u"xterm"_s,
        u"uxterm"_s,
        u"lxterm"_s,
        u"koi8rxterm"_s,
        u"rxvt"_s,
        u"urxvt"_s,
        u"rxvt-unicode"_s,
        u"mrxvt"_s,
        u"aterm"_s,
        u"eterm"_s,
        u"kterm"_s,
        u"mlterm"_s,
        u"zutty"_s,
        u"9term"_s,
        u"pterm"_s,
    };
    if (name.isEmpty()) {
        return TerminalCopyKeys::NotATerminal;
    }
    // The exact set is checked before the patterns, since names such as "gnome-terminal" contain
    // "term" and would otherwise be classed NoSafeKeys.
    if (controlShift.contains(name)) {
        return TerminalCopyKeys::ControlShift;
    }
    // Any unlisted name containing "term", such as "myterm", counts as a terminal without safe
    // keys.
    if (noSafeKeys.contains(name) || name.startsWith(u"rxvt"_s) || name.startsWith(u"urxvt"_s) || name.startsWith(u"xterm"_s)
        || name.contains(u"term"_s)) {
        return TerminalCopyKeys::NoSafeKeys;
    }
    return TerminalCopyKeys::NotATerminal;
}

}

TerminalCopyKeys terminalCopyKeys(const QString &instanceName, const QString &className)
{
    // The class names the program; the instance may be renamed by the user
    // (xterm -name), so a known class decides before the instance.
    const TerminalCopyKeys byClass = classify(normalized(className));
    // A known class decides; only a class that names no terminal lets the instance name be tried.
    if (byClass != TerminalCopyKeys::NotATerminal) {
        return byClass;
    }
    return classify(normalized(instanceName));
}

TerminalCopyKeys accessibleTerminalCopyKeys(const QString &applicationName, bool terminalRole)
{
    const TerminalCopyKeys byName = classify(normalized(applicationName));
    // The terminal role only upgrades a name not recognised as a terminal; a name classed
    // NoSafeKeys stays NoSafeKeys.
    if (byName == TerminalCopyKeys::NotATerminal && terminalRole) {
        return TerminalCopyKeys::ControlShift;
    }
    return byName;
}

std::optional<QKeyCombination> keystrokeFor(QKeyCombination key, const std::function<TerminalCopyKeys()> &frontCopyKeys)
{
    constexpr Qt::KeyboardModifiers roleModifiers = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    // Ctrl must be the only one of the four modifiers: Ctrl+Shift+C or Ctrl+Alt+V pass through
    // unchanged. Flags outside the mask, such as KeypadModifier, are ignored here.
    const bool copyOrPaste
        = (key.key() == Qt::Key_C || key.key() == Qt::Key_V) && (key.keyboardModifiers() & roleModifiers) == Qt::ControlModifier;
    if (!copyOrPaste) {
        return key;
    }
    // Called only for copy or paste, so other keys never query the front window.
    switch (frontCopyKeys()) {
    case TerminalCopyKeys::NotATerminal:
        return key;
    case TerminalCopyKeys::ControlShift:
        // Ctrl+C becomes Ctrl+Shift+C; the other modifier flags are kept.
        return QKeyCombination(key.keyboardModifiers() | Qt::ShiftModifier, key.key());
    case TerminalCopyKeys::NoSafeKeys:
        break;
    }
    // No keystroke is sent for this key: the caller receives nullopt.
    return std::nullopt;
}
