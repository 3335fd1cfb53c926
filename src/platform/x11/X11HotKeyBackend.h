#pragma once

#include "HotKeyBackend.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

struct xcb_connection_t;

// Global hot keys as passive key grabs on the root window, made on Qt's own
// X connection, whose key presses a native event filter picks out. Needs a
// QGuiApplication running on xcb.
class X11HotKeyBackend : public HotKeyBackend
{
public:
    X11HotKeyBackend();
    ~X11HotKeyBackend() override;
    Q_DISABLE_COPY_MOVE(X11HotKeyBackend)

    std::optional<HotKeyEventHandlerHandle> installEventHandler(EventHandler handler) override;
    std::optional<HotKeyHandle> registerHotKey(quint32 keyCode, quint32 modifiers, const HotKeyIdentifier &identifier) override;
    void unregisterHotKey(HotKeyHandle handle) override;

    // The X modifier mask of a Carbon mask: Command = Control, Option = Mod1
    // (Alt), Control = Mod4 (Super), Shift = Shift. Other bits have no key.
    static quint16 x11Modifiers(quint32 carbonModifiers);

private:
    class EventFilter;

    struct Grab
    {
        quint32 root = 0;
        quint8 keycode = 0;
        quint16 modifiers = 0;
        // Lock modifiers, grabbed in every combination and ignored when matching.
        quint16 lockModifiers = 0;
        HotKeyIdentifier identifier;
    };

    // True when the event belongs to one of our grabs.
    bool handleKeyPress(quint32 root, quint8 keycode, quint16 state, quint32 time);
    bool handleKeyRelease(quint32 root, quint8 keycode, quint32 time);

    std::unique_ptr<EventFilter> m_filter;
    std::vector<EventHandler> m_handlers;
    std::map<quintptr, Grab> m_grabs;
    quintptr m_nextHandle = 1;

    // Auto-repeat: a key counts as held from its press to its release, and a
    // release followed by a press with the same time stamp is a repeat.
    std::set<quint8> m_heldKeys;
    std::map<quint8, quint32> m_lastReleaseTime;
};
