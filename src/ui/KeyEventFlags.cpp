/*
 * Turns a Qt key event into ModifierFlags bits and a positional key code. keyEventFlags maps each
 * held Qt modifier to its flag, reads Caps Lock from the native X11 modifier state and adds the
 * function flag through isFunctionKey. keyEventKeyCode looks the native scan code up in
 * KeyCodeTable.
 */
#include "KeyEventFlags.h"

#include "KeyCodeTable.h"
#include "ModifierFlags.h"

#include <QKeyEvent>

namespace {

// The X11 Lock modifier; Qt does not report Caps Lock among its modifiers.
constexpr quint32 x11LockMask = 0x2;

// True for F1 to F35 and for the arrow and navigation keys listed below.
bool isFunctionKey(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Delete:
    case Qt::Key_Help:
    case Qt::Key_Insert: // the Help key's position
        return true;
    default:
        return false;
    }
}

}

quint64 keyEventFlags(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::control;
    if (modifiers & Qt::KeypadModifier)
        flags |= ModifierFlags::numericPad;
    if (event.nativeModifiers() & x11LockMask)
        flags |= ModifierFlags::capsLock;
    if (isFunctionKey(event.key()))
        flags |= ModifierFlags::function;
    return flags;
}

std::optional<quint32> keyEventKeyCode(const QKeyEvent &event)
{
    const quint32 scanCode = event.nativeScanCode();
    // Zero stands for no scan code, and the table is looked up by one byte, so a code above 0xFF
    // has no entry.
    if (scanCode == 0 || scanCode > 0xFF)
        return std::nullopt;
    return KeyCodeTable::fromX11(static_cast<quint8>(scanCode));
}
