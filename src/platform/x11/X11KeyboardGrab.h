#pragma once

#include "KeyboardGrab.h"

// An active X keyboard grab on Qt's own connection, so Qt delivers the keys
// to the grabbing window as ordinary key events. The window manager sees no
// focus change: _NET_ACTIVE_WINDOW stays with the program the user was in.
class X11KeyboardGrab : public KeyboardGrab
{
public:
    ~X11KeyboardGrab() override;

    bool grab(quint64 windowId) override;
    void release() override;
    // The server also ends the grab by itself when the window is unmapped;
    // this still reads true until release().
    bool isGrabbed() const override { return m_grabbed; }

private:
    bool m_grabbed = false;
};
