#pragma once

#include <QKeyCombination>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>

// Keys as KeyboardLayout names them, found on the keyboard through their XKB
// key names (AD05: the fifth key of the upper letter row, where a US layout
// has T), looked up with xkbcommon in the keymap given.
namespace X11KeyCodes {

struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// The core keyboard's device id once XKB is set up on `connection`; -1
// without XKB.
int32_t coreKeyboard(xcb_connection_t *connection);

// The X server's keymap as it is now; null when it cannot be read.
Keymap currentKeymap(xkb_context *context, xcb_connection_t *connection, int32_t device);
Keymap currentKeymap(xkb_context *context, xcb_connection_t *connection);

// The XKB name of where `key` sits; nullptr for a key without a place.
// Only KeypadModifier of the modifiers counts.
const char *keyName(QKeyCombination key);

// The key code of `key` in `keymap`; XKB_KEYCODE_INVALID when it has none.
xkb_keycode_t keycodeOf(xkb_keymap *keymap, QKeyCombination key);

// The key at `keycode` in `keymap`. Both Ctrl keys are Qt::Key_Control,
// both Shift keys Qt::Key_Shift and both Alt keys Qt::Key_Alt.
std::optional<QKeyCombination> keyAt(xkb_keymap *keymap, xkb_keycode_t keycode);

}
