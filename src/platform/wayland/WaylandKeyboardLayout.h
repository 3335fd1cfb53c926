#pragma once

#include "KeyboardLayout.h"

#include <memory>

struct xkb_context;
struct xkb_keymap;

// Keys on Wayland, where a client learns the keymap only with the focus:
// key codes are evdev's plus 8 as under X11, so a key is found by its place
// in the default keymap (XKB_DEFAULT_* or a US layout), and types what that
// keymap puts there.
class WaylandKeyboardLayout : public KeyboardLayout
{
    Q_OBJECT

public:
    explicit WaylandKeyboardLayout(QObject *parent = nullptr);
    ~WaylandKeyboardLayout() override;

    std::optional<QString> characterForKey(QKeyCombination key) override;
    std::optional<QKeyCombination> keyForNativeKey(quint32 nativeKeyCode) override;

private:
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
};
