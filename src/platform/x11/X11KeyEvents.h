#pragma once

#include "KeyEvents.h"

#include <memory>

// Key events through the XTEST extension, and the keyboard state of the X
// server's core keyboard.
class X11KeyEvents : public KeyEvents
{
public:
    X11KeyEvents();
    ~X11KeyEvents() override;

    Qt::KeyboardModifiers heldModifiers() const override;
    bool isNonModifierKeyDown() const override;
    // A modifier the user still holds is released with a fake event before
    // the keystroke and not pressed again afterwards. The server only accepts
    // that release for a key pressed through XTEST; one held on a physical
    // keyboard stays down, which is why callers wait for the keys to be let
    // go first.
    void postKeystroke(QKeyCombination key) override;
    // The eight core modifier bits are made to match: a missing modifier's
    // key is pressed for the keystroke, a lock (Caps Lock, Num Lock) is
    // toggled and toggled back, a held one that is not wanted is released
    // and pressed again afterwards (as above, only where XTEST pressed it).
    // The layout group bits are left as they are.
    void postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
