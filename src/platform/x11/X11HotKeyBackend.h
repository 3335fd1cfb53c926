#pragma once

#include "HotKeyBackend.h"

#include <map>
#include <memory>
#include <set>

struct xcb_connection_t;

// Global hot keys as passive key grabs on the root window, made on Qt's own
// X connection, whose key presses a native event filter picks out. Keys are
// found in the current keymap through xkbcommon. Needs a QGuiApplication
// running on xcb.
class X11HotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    explicit X11HotKeyBackend(QObject *parent = nullptr);
    ~X11HotKeyBackend() override;

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    void unregisterAll() override;

    // The X modifier mask of a combination: Ctrl = Control, Alt = Mod1,
    // Meta = Mod4 (Super), Shift = Shift. Other modifiers have no key.
    static quint16 x11Modifiers(Qt::KeyboardModifiers modifiers);

private:
    class EventFilter;

    struct Grab
    {
        quint32 root = 0;
        quint8 keycode = 0;
        quint16 modifiers = 0;
        // Lock modifiers, grabbed in every combination and ignored when matching.
        quint16 lockModifiers = 0;
    };

    void unregisterHotKey(const QString &name);
    // True when the event belongs to one of our grabs.
    bool handleKeyPress(quint32 root, quint8 keycode, quint16 state, quint32 time);
    bool handleKeyRelease(quint32 root, quint8 keycode, quint32 time);

    std::unique_ptr<EventFilter> m_filter;
    std::map<QString, Grab> m_grabs;

    // Auto-repeat: a key counts as held from its press to its release, and a
    // release followed by a press with the same time stamp is a repeat.
    std::set<quint8> m_heldKeys;
    std::map<quint8, quint32> m_lastReleaseTime;
};
