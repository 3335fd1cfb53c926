/*
 * Reads the parts of a key event that the shortcut code uses: the key by its place through
 * KeyboardLayout, the held modifiers, the Caps Lock state, and whether a key is itself a modifier.
 */
#include "KeyEventKeys.h"

#include "KeyboardLayout.h"

#include <QKeyEvent>

namespace {

// The X11 Lock modifier; Qt does not report Caps Lock among its modifiers.
constexpr quint32 x11LockMask = 0x2;

}

std::optional<QKeyCombination> keyEventPlace(const QKeyEvent &event, KeyboardLayout *layout)
{
    // Without a layout or a scan code there is no place to name.
    if (!layout || event.nativeScanCode() == 0)
        return std::nullopt;
    return layout->keyForNativeKey(event.nativeScanCode());
}

Qt::KeyboardModifiers keyEventModifiers(const QKeyEvent &event)
{
    // Keypad and any other modifiers are dropped.
    return event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool keyEventCapsLock(const QKeyEvent &event)
{
    return event.nativeModifiers() & x11LockMask;
}

bool isModifierKey(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}
