#include "X11KeyboardLayout.h"

#include "KeyCodeTable.h"
#include "X11Support.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace {

struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter
{
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};

// What a key types at the first shift level of a layout group.
QString levelZeroText(xkb_keymap *keymap, xkb_keycode_t keyCode, xkb_layout_index_t layout)
{
    const xkb_keysym_t *syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keyCode, layout, 0, &syms);
    QString text;
    for (int i = 0; i < count; ++i) {
        std::array<char, 16> utf8 {};
        const int size = xkb_keysym_to_utf8(syms[i], utf8.data(), utf8.size());
        if (size > 1)
            text += QString::fromUtf8(utf8.data(), size - 1);
    }
    return text;
}

// A group that types Latin letters on (nearly) all letter keys; Turkish or
// Baltic layouts keep a few national letters there, Cyrillic or Greek ones
// have none.
bool isAsciiCapable(xkb_keymap *keymap, xkb_layout_index_t layout)
{
    constexpr quint32 letterKeyCodes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 31, 32, 34, 35, 37, 38, 40, 45, 46 };
    int asciiLetters = 0;
    for (const quint32 keyCode : letterKeyCodes) {
        const QString text = levelZeroText(keymap, *KeyCodeTable::toX11(keyCode), layout);
        if (text.size() == 1 && text.at(0).isLetter() && text.at(0).unicode() < 0x80)
            ++asciiLetters;
    }
    return asciiLetters >= 20;
}

// Shortcuts are told by key position, so the key caps follow the active
// group when it types Latin letters, else the first group that does.
xkb_layout_index_t asciiCapableLayout(xkb_keymap *keymap, xkb_layout_index_t active)
{
    if (isAsciiCapable(keymap, active))
        return active;
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t layout = 0; layout < count; ++layout) {
        if (layout != active && isAsciiCapable(keymap, layout))
            return layout;
    }
    return active;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

}

struct X11KeyboardLayout::Private
{
    xcb_connection_t *connection = nullptr;
    std::unique_ptr<xkb_context, ContextDeleter> context;
    int32_t deviceId = -1;
};

X11KeyboardLayout::X11KeyboardLayout() : d(std::make_unique<Private>())
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return;
    const int32_t deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    if (deviceId < 0)
        return;
    d->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!d->context)
        return;
    d->connection = connection;
    d->deviceId = deviceId;
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

std::optional<QString> X11KeyboardLayout::characterForKeyCode(quint32 keyCode)
{
    if (!d->connection)
        return std::nullopt;
    const auto x11KeyCode = KeyCodeTable::toX11(keyCode);
    if (!x11KeyCode)
        return std::nullopt;

    // Read afresh on every call: the keymap and the active group change with
    // the user's layout, and key caps are drawn rarely.
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(d->context.get(), d->connection, d->deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::nullopt;
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_x11_state_new_from_device(keymap.get(), d->connection, d->deviceId));
    if (!state)
        return std::nullopt;
    const xkb_layout_index_t layout = asciiCapableLayout(keymap.get(), xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE));

    const QString text = levelZeroText(keymap.get(), *x11KeyCode, layout);
    // Dead keys and keys without a character produce nothing; Return, Tab
    // and the like produce control characters, which no key cap can show.
    if (text.isEmpty() || hasControlCharacter(text))
        return std::nullopt;
    return text;
}
