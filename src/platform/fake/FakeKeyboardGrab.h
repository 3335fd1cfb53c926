#pragma once

#include "KeyboardGrab.h"

#include <QList>

#include <optional>

// A keyboard that can be scripted to refuse a number of grabs, as it does
// while another program holds it or the window is not on screen yet.
class FakeKeyboardGrab : public KeyboardGrab
{
public:
    bool grab(quint64 windowId) override;
    void release() override;
    bool isGrabbed() const override { return m_grabbedWindow.has_value(); }

    std::optional<quint64> grabbedWindow() const { return m_grabbedWindow; }

    // How many of the next attempts fail.
    int refusals = 0;
    // Every attempt's window, refused ones included.
    QList<quint64> attempts;
    int releases = 0;

private:
    std::optional<quint64> m_grabbedWindow;
};
