/*
 * Maps Qt keys to their places on the keyboard and back, using a fixed table of XKB key names and
 * the keymap xkbcommon reads from the X server. coreKeyboard sets up the XKB extension and finds
 * the core keyboard device, and currentKeymap compiles that device's keymap. keyName and keycodeOf
 * go from a Qt key to a table name and then to a keycode in a keymap. keyAt goes back from a
 * keycode to a Qt key: first through the keymap's own name for that keycode, then by resolving
 * each table name. Some Qt keys appear twice in the table, so a lookup by key returns only the
 * first of its entries.
 */
#include "X11KeyCodes.h"

#include <xkbcommon/xkbcommon-x11.h>

#include <cstring>

namespace X11KeyCodes {

namespace {

// One table row: a Qt key, carrying KeypadModifier only for keypad keys, and the XKB name of the
// key that produces it.
struct Entry
{
    QKeyCombination key;
    const char *name;
};

// Tags a key as its keypad copy, so keypad digits and operators have separate rows from the
// main-row keys with the same Qt::Key.
constexpr QKeyCombination keypad(Qt::Key key)
{
    return QKeyCombination(Qt::KeypadModifier, key);
}

// Searched linearly from the top by both keyName and keyAt. For a Qt key listed twice, keyName
// returns the name of its earlier row.
constexpr Entry table[] = {
    // Letters.
    { Qt::Key_A, "AC01" },
    { Qt::Key_B, "AB05" },
    { Qt::Key_C, "AB03" },
    { Qt::Key_D, "AC03" },
    { Qt::Key_E, "AD03" },
    { Qt::Key_F, "AC04" },
    { Qt::Key_G, "AC05" },
    { Qt::Key_H, "AC06" },
    { Qt::Key_I, "AD08" },
    { Qt::Key_J, "AC07" },
    { Qt::Key_K, "AC08" },
    { Qt::Key_L, "AC09" },
    { Qt::Key_M, "AB07" },
    { Qt::Key_N, "AB06" },
    { Qt::Key_O, "AD09" },
    { Qt::Key_P, "AD10" },
    { Qt::Key_Q, "AD01" },
    { Qt::Key_R, "AD04" },
    { Qt::Key_S, "AC02" },
    { Qt::Key_T, "AD05" },
    { Qt::Key_U, "AD07" },
    { Qt::Key_V, "AB04" },
    { Qt::Key_W, "AD02" },
    { Qt::Key_X, "AB02" },
    { Qt::Key_Y, "AD06" },
    { Qt::Key_Z, "AB01" },
    // Digits.
    { Qt::Key_1, "AE01" },
    { Qt::Key_2, "AE02" },
    { Qt::Key_3, "AE03" },
    { Qt::Key_4, "AE04" },
    { Qt::Key_5, "AE05" },
    { Qt::Key_6, "AE06" },
    { Qt::Key_7, "AE07" },
    { Qt::Key_8, "AE08" },
    { Qt::Key_9, "AE09" },
    { Qt::Key_0, "AE10" },
    // Punctuation.
    { Qt::Key_Minus, "AE11" },
    { Qt::Key_Equal, "AE12" },
    { Qt::Key_BracketLeft, "AD11" },
    { Qt::Key_BracketRight, "AD12" },
    { Qt::Key_Semicolon, "AC10" },
    { Qt::Key_Apostrophe, "AC11" },
    { Qt::Key_QuoteLeft, "TLDE" },
    { Qt::Key_Backslash, "BKSL" },
    { Qt::Key_Comma, "AB08" },
    { Qt::Key_Period, "AB09" },
    { Qt::Key_Slash, "AB10" },
    { Qt::Key_Less, "LSGT" },
    // Editing and whitespace.
    { Qt::Key_Return, "RTRN" },
    { Qt::Key_Tab, "TAB" },
    { Qt::Key_Space, "SPCE" },
    { Qt::Key_Backspace, "BKSP" },
    { Qt::Key_Escape, "ESC" },
    // Modifiers.
    { Qt::Key_Control, "LCTL" },
    { Qt::Key_Control, "RCTL" },
    { Qt::Key_Shift, "LFSH" },
    { Qt::Key_Shift, "RTSH" },
    { Qt::Key_Alt, "LALT" },
    { Qt::Key_Alt, "RALT" },
    { Qt::Key_Super_L, "LWIN" },
    { Qt::Key_Super_R, "RWIN" },
    { Qt::Key_CapsLock, "CAPS" },
    // Function keys.
    { Qt::Key_F1, "FK01" },
    { Qt::Key_F2, "FK02" },
    { Qt::Key_F3, "FK03" },
    { Qt::Key_F4, "FK04" },
    { Qt::Key_F5, "FK05" },
    { Qt::Key_F6, "FK06" },
    { Qt::Key_F7, "FK07" },
    { Qt::Key_F8, "FK08" },
    { Qt::Key_F9, "FK09" },
    { Qt::Key_F10, "FK10" },
    { Qt::Key_F11, "FK11" },
    { Qt::Key_F12, "FK12" },
    { Qt::Key_F13, "FK13" },
    { Qt::Key_F14, "FK14" },
    { Qt::Key_F15, "FK15" },
    { Qt::Key_F16, "FK16" },
    { Qt::Key_F17, "FK17" },
    { Qt::Key_F18, "FK18" },
    { Qt::Key_F19, "FK19" },
    { Qt::Key_F20, "FK20" },
    // Navigation.
    { Qt::Key_Insert, "INS" },
    { Qt::Key_Delete, "DELE" },
    { Qt::Key_Home, "HOME" },
    { Qt::Key_End, "END" },
    { Qt::Key_PageUp, "PGUP" },
    { Qt::Key_PageDown, "PGDN" },
    { Qt::Key_Left, "LEFT" },
    { Qt::Key_Right, "RGHT" },
    { Qt::Key_Down, "DOWN" },
    { Qt::Key_Up, "UP" },
    { Qt::Key_Menu, "COMP" },
    // Keypad.
    { Qt::Key_NumLock, "NMLK" },
    { keypad(Qt::Key_Slash), "KPDV" },
    { keypad(Qt::Key_Asterisk), "KPMU" },
    { keypad(Qt::Key_Minus), "KPSU" },
    { keypad(Qt::Key_Plus), "KPAD" },
    { keypad(Qt::Key_Enter), "KPEN" },
    { keypad(Qt::Key_Period), "KPDL" },
    { keypad(Qt::Key_Equal), "KPEQ" },
    { keypad(Qt::Key_Comma), "I129" },
    { keypad(Qt::Key_0), "KP0" },
    { keypad(Qt::Key_1), "KP1" },
    { keypad(Qt::Key_2), "KP2" },
    { keypad(Qt::Key_3), "KP3" },
    { keypad(Qt::Key_4), "KP4" },
    { keypad(Qt::Key_5), "KP5" },
    { keypad(Qt::Key_6), "KP6" },
    { keypad(Qt::Key_7), "KP7" },
    { keypad(Qt::Key_8), "KP8" },
    { keypad(Qt::Key_9), "KP9" },
    // Volume.
    { Qt::Key_VolumeUp, "VOL+" },
    { Qt::Key_VolumeDown, "VOL-" },
    { Qt::Key_VolumeMute, "MUTE" },
    // Japanese and Korean keyboards.
    { Qt::Key_yen, "AE13" },
    { Qt::Key_Underscore, "AB11" },
    { Qt::Key_Hangul, "HNGL" },
    { Qt::Key_Hangul_Hanja, "HJCV" },
};

}

// Sets up the XKB extension on every call, since the device id can only be asked for once setup
// has succeeded. Gives -1 for a null connection or when the server lacks a usable XKB version.
int32_t coreKeyboard(xcb_connection_t *connection)
{
    if (!connection
        || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return -1;
    }
    return xkb_x11_get_core_keyboard_device_id(connection);
}

// A negative device, which is what coreKeyboard gives on failure, yields null without asking the
// server. The returned pointer owns the compiled keymap and releases it with xkb_keymap_unref.
Keymap currentKeymap(xkb_context *context, xcb_connection_t *connection, int32_t device)
{
    if (!context || !connection || device < 0) {
        return nullptr;
    }
    return Keymap(xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// Looks up the core keyboard again on each call, so the keymap follows whatever the server reports
// now.
Keymap currentKeymap(xkb_context *context, xcb_connection_t *connection)
{
    return currentKeymap(context, connection, coreKeyboard(connection));
}

const char *keyName(QKeyCombination key)
{
    // Keeps only KeypadModifier and drops every other modifier. Ctrl+T therefore finds the same
    // row as T, while keypad 5 and 5 still find different rows.
    const QKeyCombination wanted(key.keyboardModifiers() & Qt::KeypadModifier, key.key());
    for (const Entry &entry : table) {
        if (entry.key == wanted) {
            return entry.name;
        }
    }
    return nullptr;
}

xkb_keycode_t keycodeOf(xkb_keymap *keymap, QKeyCombination key)
{
    const char *name = keyName(key);
    // A null keymap or a key missing from the table gives XKB_KEYCODE_INVALID. xkbcommon also
    // returns it when the keymap has no key by that name.
    return keymap && name ? xkb_keymap_key_by_name(keymap, name) : XKB_KEYCODE_INVALID;
}

std::optional<QKeyCombination> keyAt(xkb_keymap *keymap, xkb_keycode_t keycode)
{
    if (!keymap || keycode == XKB_KEYCODE_INVALID) {
        return std::nullopt;
    }
    // The keymap's own name for the code is tried first, with one string comparison per table row.
    if (const char *name = xkb_keymap_key_get_name(keymap, keycode)) {
        for (const Entry &entry : table) {
            if (std::strcmp(entry.name, name) == 0) {
                return entry.key;
            }
        }
    }
    // A keymap may know one of our names as an alias of its own.
    for (const Entry &entry : table) {
        if (xkb_keymap_key_by_name(keymap, entry.name) == keycode) {
            return entry.key;
        }
    }
    return std::nullopt;
}

}
