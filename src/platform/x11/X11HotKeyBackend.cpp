/*
 * Registers global hot keys as passive key grabs on the root window of Qt's own X connection and
 * turns grabbed presses into activated(name). registerHotKey() finds the keycode in the current
 * keymap, grabs it once for each combination of the lock modifiers so Caps, Num or Scroll Lock
 * cannot defeat it, and records the grab under its name. A native event filter, installed with the
 * first grab, hands key presses and releases to handleKeyPress() and handleKeyRelease().
 * Auto-repeat is recognised from keys still held and from each key's last release time, so a held
 * key emits only once. Grabs are given back on unregister and in the destructor.
 */
#include "X11HotKeyBackend.h"

#include "X11KeyCodes.h"
#include "X11Support.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Shift, Lock, Control and Mod1 to Mod5; the rest of a state is buttons and
// the keyboard group.
constexpr quint16 coreModifiers = 0xFF;

// The modifier bits the keys producing these keysyms are mapped to.
quint16 modifierMaskOf(xcb_connection_t *connection, std::initializer_list<xcb_keysym_t> keysyms)
{
    std::vector<xcb_keycode_t> keycodes;
    // Each lookup returns an array ending in XCB_NO_SYMBOL that the caller frees.
    if (xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection)) {
        for (const xcb_keysym_t keysym : keysyms) {
            if (xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym)) {
                for (const xcb_keycode_t *k = found; *k != XCB_NO_SYMBOL; ++k) {
                    keycodes.push_back(*k);
                }
                std::free(found);
            }
        }
        xcb_key_symbols_free(symbols);
    }
    if (keycodes.empty()) {
        return 0;
    }

    xcb_get_modifier_mapping_reply_t *mapping = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!mapping) {
        return 0;
    }
    quint16 mask = 0;
    // The map has eight rows (Shift, Lock, Control, Mod1 to Mod5) of keycodes_per_modifier
    // entries, 0 for an empty slot; a row's index is its bit, so Num Lock on Mod2 gives row 4, bit
    // 0x10.
    const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(mapping);
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = mapped[modifier * perModifier + i];
            if (keycode != 0 && std::find(keycodes.cbegin(), keycodes.cend(), keycode) != keycodes.cend()) {
                mask |= quint16(1u << modifier);
            }
        }
    }
    std::free(mapping);
    return mask;
}

// Every combination of the bits of `mask`, 0 included.
std::vector<quint16> combinationsOf(quint16 mask)
{
    std::vector<quint16> combinations;
    // (subset - 1) & mask steps to the next smaller subset: for mask 0x12 (Lock and Mod2) this
    // gives 0x12, 0x10, 0x02 and 0x00.
    for (quint16 subset = mask;; subset = quint16((subset - 1) & mask)) {
        combinations.push_back(subset);
        if (subset == 0) {
            break;
        }
    }
    return combinations;
}

void ungrabKey(xcb_connection_t *connection, xcb_window_t root, xcb_keycode_t keycode, quint16 modifiers, quint16 lockModifiers)
{
    for (const quint16 locks : combinationsOf(lockModifiers)) {
        xcb_ungrab_key(connection, keycode, root, modifiers | locks);
    }
    // Ungrabs are not checked, so nothing else would send them out.
    xcb_flush(connection);
}

}

class X11HotKeyBackend::EventFilter : public QAbstractNativeEventFilter
{
public:
    explicit EventFilter(X11HotKeyBackend *backend) : m_backend(backend) { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The type name under which Qt's xcb platform passes events on.
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS: {
            const auto *press = static_cast<const xcb_key_press_event_t *>(message);
            // Passive grabs on the root deliver to the root; returning true hides the press from
            // Qt, and presses for other windows stay with Qt.
            return press->event == press->root && m_backend->handleKeyPress(press->root, press->detail, press->state, press->time);
        }
        case XCB_KEY_RELEASE: {
            // A window of ours that took the keyboard while the hot key was
            // held gets its release; it still ends the hold.
            const auto *release = static_cast<const xcb_key_release_event_t *>(message);
            const bool ours = m_backend->handleKeyRelease(release->root, release->detail, release->time);
            return ours && release->event == release->root;
        }
        default:
            return false;
        }
    }

private:
    X11HotKeyBackend *m_backend;
};

X11HotKeyBackend::X11HotKeyBackend(QObject *parent) : HotKeyBackend(parent)
{
}

X11HotKeyBackend::~X11HotKeyBackend()
{
    if (m_filter && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
    }
    if (xcb_connection_t *connection = X11::connection()) {
        for (const auto &[name, grab] : m_grabs) {
            ungrabKey(connection, grab.root, grab.keycode, grab.modifiers, grab.lockModifiers);
        }
    }
}

// Alt and Meta are taken as Mod1 and Mod4, not looked up in the server's modifier map.
quint16 X11HotKeyBackend::x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ControlModifier) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & Qt::ShiftModifier) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

bool X11HotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    // Registering a name again first drops its earlier grab.
    unregisterHotKey(name);
    xcb_connection_t *connection = X11::connection();
    if (!connection) {
        return false;
    }
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
    const X11KeyCodes::Keymap keymap = X11KeyCodes::currentKeymap(context.get(), connection);
    const xkb_keycode_t keycode = X11KeyCodes::keycodeOf(keymap.get(), combination);
    // Core grabs take a one-byte keycode.
    if (keycode == XKB_KEYCODE_INVALID || keycode > 255) {
        return false;
    }

    Grab grab;
    grab.root = X11::rootWindow(connection);
    grab.keycode = quint8(keycode);
    // Lock bits that the combination itself names are removed from lockModifiers below, so they
    // stay required.
    grab.modifiers = x11Modifiers(combination.keyboardModifiers());
    // The grab stays in force whatever Caps Lock, Num Lock or Scroll Lock is.
    grab.lockModifiers = quint16((XCB_MOD_MASK_LOCK | modifierMaskOf(connection, { XK_Num_Lock, XK_Scroll_Lock })) & ~grab.modifiers);

    // The X server would let us grab the same combination twice and hand its
    // presses to one of the two registrations only.
    const bool alreadyGrabbed = std::any_of(m_grabs.cbegin(), m_grabs.cend(), [&grab](const auto &entry) {
        // The lock set is not compared; the three fields compared fix which presses the grab
        // catches.
        return entry.second.root == grab.root && entry.second.keycode == grab.keycode && entry.second.modifiers == grab.modifiers;
    });
    if (alreadyGrabbed) {
        return false;
    }

    const std::vector<quint16> lockCombinations = combinationsOf(grab.lockModifiers);
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(lockCombinations.size());
    // All grabs are sent before any is checked, so they go out together; Lock and Mod2 make four
    // requests.
    for (const quint16 locks : lockCombinations) {
        cookies.push_back(
            xcb_grab_key_checked(connection, 0, grab.root, grab.modifiers | locks, grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    // Another client holding any variant (BadAccess) makes the whole
    // registration fail; the variants we did get are given back.
    std::vector<quint16> granted;
    bool refused = false;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
            refused = true;
            std::free(error);
        } else {
            granted.push_back(lockCombinations[i]);
        }
    }
    if (refused) {
        for (const quint16 locks : granted) {
            // With no lock bits, ungrabKey() sends just this one variant.
            ungrabKey(connection, grab.root, grab.keycode, grab.modifiers | locks, 0);
        }
        return false;
    }

    if (!m_filter) {
        m_filter = std::make_unique<EventFilter>(this);
        // Installed once and kept; the destructor removes it.
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
    }
    m_grabs.emplace(name, grab);
    return true;
}

void X11HotKeyBackend::unregisterHotKey(const QString &name)
{
    const auto it = m_grabs.find(name);
    if (it == m_grabs.end()) {
        return;
    }
    // Copied, since erasing invalidates the iterator.
    const Grab grab = it->second;
    m_grabs.erase(it);
    if (xcb_connection_t *connection = X11::connection()) {
        ungrabKey(connection, grab.root, grab.keycode, grab.modifiers, grab.lockModifiers);
    }
}

void X11HotKeyBackend::unregisterAll()
{
    while (!m_grabs.empty()) {
        // Each call erases the first entry, so the loop ends.
        unregisterHotKey(m_grabs.begin()->first);
    }
}

bool X11HotKeyBackend::handleKeyPress(quint32 root, quint8 keycode, quint16 state, quint32 time)
{
    const auto it = std::find_if(m_grabs.cbegin(), m_grabs.cend(), [&](const auto &entry) {
        const Grab &grab = entry.second;
        // Buttons, the group and lock bits are masked away, and the rest must match exactly:
        // Ctrl+Alt with Num Lock on Mod2 has state 0x1C, and 0x1C & ~0x12 = 0x0C, the grab's
        // modifiers.
        return grab.root == root && grab.keycode == keycode && (state & coreModifiers & ~grab.lockModifiers) == grab.modifiers;
    });
    if (it == m_grabs.cend()) {
        return false;
    }

    const auto lastRelease = m_lastReleaseTime.find(keycode);
    // A key still held means a repeat; a press stamped with the same time as the key's last
    // release is also a repeat.
    const bool repeat = m_heldKeys.contains(keycode) || (lastRelease != m_lastReleaseTime.end() && lastRelease->second == time);
    m_heldKeys.insert(keycode);
    if (repeat) {
        // Repeats are swallowed too, so Qt does not see them.
        return true;
    }

    // A copy: slots may register or unregister while they run.
    const QString name = it->first;
    Q_EMIT activated(name);
    return true;
}

bool X11HotKeyBackend::handleKeyRelease(quint32 root, quint8 keycode, quint32 time)
{
    // Cleared for any release, since a held key blocks every later press of that keycode.
    m_heldKeys.erase(keycode);
    m_lastReleaseTime[keycode] = time;
    // Any grab of the keycode on that root counts, whatever its modifiers.
    return std::any_of(
        m_grabs.cbegin(), m_grabs.cend(), [&](const auto &entry) { return entry.second.root == root && entry.second.keycode == keycode; });
}
