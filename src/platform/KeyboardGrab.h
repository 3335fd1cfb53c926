#pragma once

#include <QtGlobal>

// Takes the whole keyboard for one of our windows without activating it, so
// the application the user works in stays the active one while our window
// reads every key press.
class KeyboardGrab
{
public:
    virtual ~KeyboardGrab() = default;

    // One attempt to direct every key press to `windowId` (a native window
    // id, QWindow::winId()). False when the window is not on screen yet or
    // another program holds the keyboard; callers retry for a short while.
    // A grab held already is given up first.
    virtual bool grab(quint64 windowId) = 0;

    // Gives the keyboard back; harmless when nothing is held.
    virtual void release() = 0;

    virtual bool isGrabbed() const = 0;
};
