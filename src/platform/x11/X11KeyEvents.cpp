#include "X11KeyEvents.h"

#include "KeySymbols.h"
#include "Keystroke.h"
#include "TerminalCopyKeys.h"
#include "X11KeyCodes.h"
#include "X11Support.h"

#include <QHash>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

constexpr std::chrono::seconds spareKeyLoan { 1 };
constexpr Qt::KeyboardModifiers roleModifiers = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

struct StateDeleter
{
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};
struct ContextDeleter
{
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
using X11KeyCodes::Keymap;

// A modifier of Qt's and the key that gives it.
struct ModifierKey
{
    xcb_keycode_t keycode = 0;
    quint16 mask = 0;
};

// The keyboard's modifier keys as the server maps them now.
struct ModifierKeys
{
    std::bitset<256> modifiers;
    std::bitset<256> locks;
    ModifierKey control;
    ModifierKey shift;
    ModifierKey alt;
    ModifierKey super;

    static ModifierKeys read(xcb_connection_t *connection)
    {
        ModifierKeys keys;
        keys.alt.mask = XCB_MOD_MASK_1;
        keys.super.mask = XCB_MOD_MASK_4;

        X11::Reply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
            xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
        if (!mapping || !symbols) {
            return keys;
        }
        const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        auto rowOf = [&](xcb_keycode_t keycode) {
            for (int row = 0; row < 8; ++row) {
                for (int i = 0; i < perModifier; ++i) {
                    if (mapped[row * perModifier + i] == keycode) {
                        return row;
                    }
                }
            }
            return -1;
        };
        auto keycodesOf = [&](xcb_keysym_t keysym) {
            std::vector<xcb_keycode_t> result;
            if (xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols.get(), keysym)) {
                for (const xcb_keycode_t *k = found; *k != XCB_NO_SYMBOL; ++k) {
                    result.push_back(*k);
                }
                std::free(found);
            }
            return result;
        };
        // The first key with one of these keysyms that sits on a modifier.
        auto roleKey = [&](std::initializer_list<xcb_keysym_t> keysyms, ModifierKey fallback) {
            for (const xcb_keysym_t keysym : keysyms) {
                for (const xcb_keycode_t keycode : keycodesOf(keysym)) {
                    if (const int row = rowOf(keycode); row >= 0) {
                        return ModifierKey { keycode, quint16(1u << row) };
                    }
                }
            }
            return fallback;
        };

        for (int row = 0; row < 8; ++row) {
            for (int i = 0; i < perModifier; ++i) {
                if (const xcb_keycode_t keycode = mapped[row * perModifier + i]) {
                    keys.modifiers.set(keycode);
                    if (row == XCB_MAP_INDEX_LOCK) {
                        keys.locks.set(keycode);
                    }
                }
            }
        }
        for (const xcb_keysym_t lock : { XK_Num_Lock, XK_Scroll_Lock, XK_Caps_Lock, XK_Shift_Lock }) {
            for (const xcb_keycode_t keycode : keycodesOf(lock)) {
                keys.locks.set(keycode);
            }
        }
        keys.control = roleKey({ XK_Control_L, XK_Control_R }, ModifierKey { 0, XCB_MOD_MASK_CONTROL });
        keys.shift = roleKey({ XK_Shift_L, XK_Shift_R }, ModifierKey { 0, XCB_MOD_MASK_SHIFT });
        keys.alt = roleKey({ XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R }, keys.alt);
        keys.super = roleKey({ XK_Super_L, XK_Super_R }, keys.super);
        return keys;
    }
};

std::bitset<256> keysDown(xcb_connection_t *connection)
{
    std::bitset<256> down;
    X11::Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymap) {
        return down;
    }
    for (int keycode = 0; keycode < 256; ++keycode) {
        if (keymap->keys[keycode / 8] & (1u << (keycode % 8))) {
            down.set(size_t(keycode));
        }
    }
    return down;
}

void fakeKey(xcb_connection_t *connection, quint8 type, xcb_keycode_t keycode)
{
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

void roundTrip(xcb_connection_t *connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The keys on each of the eight core modifiers, and which of those
// modifiers are locks that a key press toggles rather than holds.
struct ModifierRows
{
    std::array<std::vector<xcb_keycode_t>, 8> keys;
    std::bitset<8> locking;

    static ModifierRows read(xcb_connection_t *connection)
    {
        ModifierRows rows;
        X11::Reply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
            xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
        if (!mapping || !symbols) {
            return rows;
        }
        const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (size_t row = 0; row < rows.keys.size(); ++row) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t keycode = mapped[int(row) * perModifier + i];
                if (keycode == 0) {
                    continue;
                }
                rows.keys[row].push_back(keycode);
                const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols.get(), keycode, 0);
                if (keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock) {
                    rows.locking.set(row);
                }
            }
        }
        return rows;
    }
};

quint16 coreModifierState(xcb_connection_t *connection)
{
    X11::Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, X11::rootWindow(connection)), nullptr));
    return pointer ? pointer->mask & 0xFF : 0;
}

}

struct X11KeyEvents::Private
{
    Private();
    ~Private();

    std::unique_ptr<xkb_context, ContextDeleter> context { xkb_context_new(XKB_CONTEXT_NO_FLAGS) };

    // Keys without symbols, each lent a character no layout has, and the
    // timer that gives them back.
    QHash<xcb_keycode_t, xkb_keysym_t> spareKeys;
    QTimer spareKeysReturn;

    xcb_keycode_t keycodeTyping(xcb_connection_t *connection, QKeyCombination key);
    xcb_keycode_t lendSpareKey(xcb_connection_t *connection, xkb_keysym_t keysym);
    void returnSpareKeys();
};

X11KeyEvents::Private::Private()
{
    spareKeysReturn.setSingleShot(true);
    spareKeysReturn.callOnTimeout([this] { returnSpareKeys(); });
}

X11KeyEvents::Private::~Private()
{
    returnSpareKeys();
}

// The key to press for the character the US layout has at `key`'s place; 0
// when the keyboard has no such place. Applications match their shortcuts by
// character: on Dvorak Ctrl+C is the key labelled C, not the one in C's
// place. A layout without that character (Cyrillic) has toolkits look for it
// in the keyboard's other layouts, so the key that types it there is
// pressed; with no layout typing it at all, a spare key is lent the
// character for a moment.
xcb_keycode_t X11KeyEvents::Private::keycodeTyping(xcb_connection_t *connection, QKeyCombination key)
{
    const Keymap keymap = X11KeyCodes::currentKeymap(context.get(), connection);
    const xkb_keycode_t place = X11KeyCodes::keycodeOf(keymap.get(), key);
    if (place == XKB_KEYCODE_INVALID || place > 255) {
        return 0;
    }
    const auto positional = xcb_keycode_t(place);
    // Only characters move between layouts; any other key (Return, F5, the
    // keypad's) is the key at its place.
    const xkb_keysym_t wanted = KeySymbols::keysym(key);
    if (wanted < 0x20 || wanted > 0xff) {
        return positional;
    }
    std::unique_ptr<xkb_state, StateDeleter> state(
        xkb_x11_state_new_from_device(keymap.get(), connection, xkb_x11_get_core_keyboard_device_id(connection)));
    if (!state) {
        return positional;
    }
    auto types = [&](xkb_keycode_t keycode, xkb_layout_index_t layout) {
        const xkb_keysym_t *syms = nullptr;
        return layout < xkb_keymap_num_layouts_for_key(keymap.get(), keycode)
            && xkb_keymap_key_get_syms_by_level(keymap.get(), keycode, layout, 0, &syms) == 1 && syms[0] == wanted;
    };
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap.get());
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap.get()), 255);
    auto keyTyping = [&](xkb_layout_index_t layout) -> std::optional<xcb_keycode_t> {
        if (types(positional, layout)) {
            return positional;
        }
        for (xkb_keycode_t keycode = first; keycode <= last; ++keycode) {
            if (types(keycode, layout)) {
                return xcb_keycode_t(keycode);
            }
        }
        return std::nullopt;
    };

    const xkb_layout_index_t active = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    if (const std::optional<xcb_keycode_t> typing = keyTyping(active)) {
        return *typing;
    }
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap.get()); ++layout) {
        if (const std::optional<xcb_keycode_t> typing = layout != active ? keyTyping(layout) : std::nullopt) {
            return *typing;
        }
    }
    if (const xcb_keycode_t spare = lendSpareKey(connection, wanted)) {
        return spare;
    }
    return positional;
}

xcb_keycode_t X11KeyEvents::Private::lendSpareKey(xcb_connection_t *connection, xkb_keysym_t keysym)
{
    // A key lent before may not have been read yet with its character, so
    // it is never lent another one.
    for (auto it = spareKeys.cbegin(); it != spareKeys.cend(); ++it) {
        if (it.value() == keysym) {
            spareKeysReturn.start(spareKeyLoan);
            return it.key();
        }
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    X11::Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, quint8(count)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return 0;
    }
    const int perKey = mapping->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    xcb_keycode_t spare = 0;
    // Keys at the top of the range are the least likely to be on a keyboard.
    for (int index = count - 1; index >= 0 && !spare; --index) {
        const auto *first = keysyms + index * perKey;
        if (std::all_of(first, first + perKey, [](xcb_keysym_t k) { return k == XCB_NO_SYMBOL; })) {
            spare = xcb_keycode_t(setup->min_keycode + index);
        }
    }
    if (!spare) {
        return 0;
    }
    std::vector<xcb_keysym_t> lent(size_t(perKey), XCB_NO_SYMBOL);
    lent[0] = keysym;
    if (perKey > 1) {
        lent[1] = xkb_keysym_to_upper(keysym);
    }
    xcb_change_keyboard_mapping(connection, 1, spare, quint8(perKey), lent.data());
    spareKeys.insert(spare, keysym);
    // The receiving program reads the changed keymap when it handles the
    // notice of the change, which comes before the key events but may be
    // handled well after they were sent.
    spareKeysReturn.start(spareKeyLoan);
    return spare;
}

void X11KeyEvents::Private::returnSpareKeys()
{
    spareKeysReturn.stop();
    xcb_connection_t *connection = X11::connection();
    for (auto it = spareKeys.cbegin(); connection && it != spareKeys.cend(); ++it) {
        const X11::Reply<xcb_get_keyboard_mapping_reply_t> mapping(
            xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, it.key(), 1), nullptr));
        if (mapping && mapping->keysyms_per_keycode > 0) {
            const std::vector<xcb_keysym_t> none(mapping->keysyms_per_keycode, XCB_NO_SYMBOL);
            xcb_change_keyboard_mapping(connection, 1, it.key(), mapping->keysyms_per_keycode, none.data());
        }
    }
    if (connection) {
        xcb_flush(connection);
    }
    spareKeys.clear();
}

X11KeyEvents::X11KeyEvents() : d(std::make_unique<Private>())
{
}

X11KeyEvents::~X11KeyEvents() = default;

Qt::KeyboardModifiers X11KeyEvents::heldModifiers() const
{
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        return {};
    }
    X11::Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, X11::rootWindow(connection)), nullptr));
    if (!pointer) {
        return {};
    }
    const quint16 state = pointer->mask;
    const ModifierKeys keys = ModifierKeys::read(connection);
    Qt::KeyboardModifiers modifiers;
    if (state & keys.shift.mask) {
        modifiers |= Qt::ShiftModifier;
    }
    if (state & keys.control.mask) {
        modifiers |= Qt::ControlModifier;
    }
    if (state & keys.alt.mask) {
        modifiers |= Qt::AltModifier;
    }
    if (state & keys.super.mask) {
        modifiers |= Qt::MetaModifier;
    }
    return modifiers;
}

bool X11KeyEvents::isNonModifierKeyDown() const
{
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        return false;
    }
    const ModifierKeys keys = ModifierKeys::read(connection);
    return (keysDown(connection) & ~keys.modifiers & ~keys.locks).any();
}

void X11KeyEvents::postKeystroke(QKeyCombination key)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection || !X11::hasXTest(connection)) {
        return;
    }
    const std::optional<QKeyCombination> sent = keystrokeFor(key, [connection] {
        const X11::WindowClass frontClass = X11::windowClass(connection, X11::activeWindow(connection));
        return terminalCopyKeys(frontClass.instance, frontClass.className);
    });
    if (!sent) {
        return;
    }
    const Qt::KeyboardModifiers wanted = sent->keyboardModifiers() & roleModifiers;

    const xcb_keycode_t keycode = d->keycodeTyping(connection, key);
    if (keycode == 0) {
        return;
    }
    const ModifierKeys keys = ModifierKeys::read(connection);

    const std::bitset<256> held = keysDown(connection) & keys.modifiers & ~keys.locks;
    for (int down = 0; down < 256; ++down) {
        if (held.test(size_t(down))) {
            fakeKey(connection, XCB_KEY_RELEASE, xcb_keycode_t(down));
        }
    }

    const auto modifierKeycode = [&keys](Qt::KeyboardModifier modifier) -> std::optional<xcb_keycode_t> {
        const ModifierKey &role = modifier == Qt::ControlModifier ? keys.control
            : modifier == Qt::ShiftModifier                       ? keys.shift
            : modifier == Qt::AltModifier                         ? keys.alt
                                                                  : keys.super;
        return role.keycode != 0 ? std::optional(role.keycode) : std::nullopt;
    };
    for (const auto &[transition, pressed] : Keystroke::transitions(keycode, wanted, modifierKeycode)) {
        fakeKey(connection, pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE, transition);
    }
    // A round trip, so the server has taken every event before we return.
    roundTrip(connection);
}

void X11KeyEvents::postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection || !X11::hasXTest(connection)) {
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (nativeKeyCode < setup->min_keycode || nativeKeyCode > setup->max_keycode) {
        return;
    }
    const auto key = xcb_keycode_t(nativeKeyCode);
    const ModifierRows rows = ModifierRows::read(connection);
    const std::bitset<8> wanted(nativeModifiers & 0xFF);
    const std::bitset<8> current(coreModifierState(connection));
    const std::bitset<256> down = keysDown(connection);

    std::vector<xcb_keycode_t> toggled;
    // Pressed with the key, below.
    QList<xcb_keycode_t> pressed;
    std::vector<xcb_keycode_t> released;
    for (size_t row = 0; row < rows.keys.size(); ++row) {
        const std::vector<xcb_keycode_t> &keys = rows.keys[row];
        if (wanted.test(row) == current.test(row) || keys.empty()) {
            continue;
        }
        if (rows.locking.test(row)) {
            fakeKey(connection, XCB_KEY_PRESS, keys.front());
            fakeKey(connection, XCB_KEY_RELEASE, keys.front());
            toggled.push_back(keys.front());
        } else if (wanted.test(row)) {
            pressed.append(keys.front());
        } else {
            for (const xcb_keycode_t held : keys) {
                if (down.test(held) && held != key) {
                    fakeKey(connection, XCB_KEY_RELEASE, held);
                    released.push_back(held);
                }
            }
        }
    }
    if (!released.empty()) {
        // Only keys pressed through XTEST can be released by it; one still
        // held on a physical keyboard must not be pressed a second time.
        roundTrip(connection);
        const std::bitset<256> stillDown = keysDown(connection);
        std::erase_if(released, [&](xcb_keycode_t k) { return stillDown.test(k); });
    }

    for (const auto &[transition, press] : Keystroke::transitions(key, pressed)) {
        fakeKey(connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, transition);
    }
    for (const xcb_keycode_t lock : toggled) {
        fakeKey(connection, XCB_KEY_PRESS, lock);
        fakeKey(connection, XCB_KEY_RELEASE, lock);
    }
    for (const xcb_keycode_t held : released) {
        fakeKey(connection, XCB_KEY_PRESS, held);
    }
    roundTrip(connection);
}
