/*
 * Turns Qt key combinations into text and native key codes into key combinations through one xkb
 * keymap, built at construction from xkbcommon's default names. Both lookups return nothing when
 * the context or keymap could not be made. Text is always read from layout 0, level 0 of the key,
 * so it is the key's unshifted meaning in that keymap.
 */
#include "WaylandKeyboardLayout.h"

#include "X11KeyCodes.h"

#include <array>

WaylandKeyboardLayout::WaylandKeyboardLayout(QObject *parent) : KeyboardLayout(parent)
{
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (m_context) {
        // Null names let xkbcommon pick its defaults; a null result leaves m_keymap null, and
        // every lookup then returns nothing.
        m_keymap = xkb_keymap_new_from_names(m_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
}

WaylandKeyboardLayout::~WaylandKeyboardLayout()
{
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::optional<QString> WaylandKeyboardLayout::characterForKey(QKeyCombination key)
{
    if (!m_keymap) {
        return std::nullopt;
    }
    const xkb_keycode_t keycode = X11KeyCodes::keycodeOf(m_keymap, key);
    if (keycode == XKB_KEYCODE_INVALID) {
        return std::nullopt;
    }
    const xkb_keysym_t *syms = nullptr;
    // Layout 0, level 0: the symbols the key gives with no modifier, whatever modifiers the
    // combination holds.
    const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, 0, 0, &syms);
    QString text;
    for (int i = 0; i < count; ++i) {
        std::array<char, 16> utf8 {};
        // The returned size counts the terminating NUL and is 0 for a keysym with no character, so
        // size > 1 keeps only real text; for 'a' it is 2 and one byte is appended.
        const int size = xkb_keysym_to_utf8(syms[i], utf8.data(), utf8.size());
        if (size > 1) {
            text += QString::fromUtf8(utf8.data(), size - 1);
        }
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QKeyCombination> WaylandKeyboardLayout::keyForNativeKey(quint32 nativeKeyCode)
{
    // Core X key codes are one byte wide, and 0 is never a key.
    if (!m_keymap || nativeKeyCode == 0 || nativeKeyCode > 255) {
        return std::nullopt;
    }
    return X11KeyCodes::keyAt(m_keymap, nativeKeyCode);
}
