#pragma once

#include "KeyboardLayout.h"

#include <memory>

// The character of a key in the X server's current keymap and layout group,
// read through xkbcommon. Without an X11 display every key is absent.
class X11KeyboardLayout : public KeyboardLayout
{
public:
    X11KeyboardLayout();
    ~X11KeyboardLayout() override;

    X11KeyboardLayout(const X11KeyboardLayout &) = delete;
    X11KeyboardLayout &operator=(const X11KeyboardLayout &) = delete;

    std::optional<QString> characterForKeyCode(quint32 keyCode) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
