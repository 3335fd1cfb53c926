#include "X11KeyboardLayout.h"

#include "X11KeyCodes.h"
#include "X11Support.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace {

struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct StateDeleter
{
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};

// What a key types at the first shift level of a layout group.
QString levelZeroText(xkb_keymap *keymap, xkb_keycode_t keycode, xkb_layout_index_t layout)
{
    const xkb_keysym_t *syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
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
    int asciiLetters = 0;
    for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter) {
        const xkb_keycode_t keycode = X11KeyCodes::keycodeOf(keymap, Qt::Key(letter));
        if (keycode == XKB_KEYCODE_INVALID)
            continue;
        const QString text = levelZeroText(keymap, keycode, layout);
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
    int32_t device = -1;

    X11KeyCodes::Keymap keymap() const { return X11KeyCodes::currentKeymap(context.get(), connection, device); }
};

X11KeyboardLayout::X11KeyboardLayout(QObject *parent) : KeyboardLayout(parent), d(std::make_unique<Private>())
{
    xcb_connection_t *connection = X11::connection();
    const int32_t device = X11KeyCodes::coreKeyboard(connection);
    if (device < 0)
        return;
    d->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!d->context)
        return;
    d->connection = connection;
    d->device = device;
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

std::optional<QString> X11KeyboardLayout::characterForKey(QKeyCombination key)
{
    // Read afresh on every call: the keymap and the active group change with
    // the user's layout, and key caps are drawn rarely.
    const X11KeyCodes::Keymap keymap = d->keymap();
    const xkb_keycode_t keycode = X11KeyCodes::keycodeOf(keymap.get(), key);
    if (keycode == XKB_KEYCODE_INVALID)
        return std::nullopt;
    std::unique_ptr<xkb_state, StateDeleter> state(xkb_x11_state_new_from_device(keymap.get(), d->connection, d->device));
    if (!state)
        return std::nullopt;
    const xkb_layout_index_t layout = asciiCapableLayout(keymap.get(), xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE));

    const QString text = levelZeroText(keymap.get(), keycode, layout);
    // Dead keys and keys without a character produce nothing; Return, Tab
    // and the like produce control characters, which no key cap can show.
    if (text.isEmpty() || hasControlCharacter(text))
        return std::nullopt;
    return text;
}

std::optional<QKeyCombination> X11KeyboardLayout::keyForNativeKey(quint32 nativeKeyCode)
{
    if (nativeKeyCode == 0 || nativeKeyCode > 255)
        return std::nullopt;
    const X11KeyCodes::Keymap keymap = d->keymap();
    return X11KeyCodes::keyAt(keymap.get(), nativeKeyCode);
}
