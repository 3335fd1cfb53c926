#pragma once

#include "KeyboardLayout.h"

#include <memory>

// Keys in the X server's current keymap and layout group, read through
// xkbcommon. Without an X11 display every key is absent.
class X11KeyboardLayout : public KeyboardLayout
{
    Q_OBJECT

public:
    explicit X11KeyboardLayout(QObject *parent = nullptr);
    ~X11KeyboardLayout() override;

    std::optional<QString> characterForKey(QKeyCombination key) override;
    std::optional<QKeyCombination> keyForNativeKey(quint32 nativeKeyCode) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
