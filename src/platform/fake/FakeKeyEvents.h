#pragma once

#include "KeyEvents.h"

#include <QList>

#include <chrono>
#include <functional>
#include <optional>

// Keys held over a scripted time span; records every posted keystroke.
class FakeKeyEvents : public KeyEvents
{
public:
    using Clock = std::chrono::steady_clock;

    struct Keystroke
    {
        QKeyCombination key;
        Clock::time_point postedAt;
    };

    // Holds `modifiers` from now for `duration` (for good when not given).
    void holdModifiers(Qt::KeyboardModifiers modifiers, std::optional<std::chrono::milliseconds> duration = std::nullopt);
    // Holds a non-modifier key from now for `duration` (for good when not given).
    void holdKey(std::optional<std::chrono::milliseconds> duration = std::nullopt);

    Qt::KeyboardModifiers heldModifiers() const override;
    bool isNonModifierKeyDown() const override;
    void postKeystroke(QKeyCombination key) override;
    bool canSendCopyAndPaste() const override { return copyAndPasteSendable; }
    // False as for a terminal without safe copy and paste keys.
    bool copyAndPasteSendable = true;

    struct NativeKeystroke
    {
        quint32 nativeKeyCode = 0;
        quint32 nativeModifiers = 0;
        Clock::time_point postedAt;
    };

    void postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers) override;

    // What prepareKeystrokes() yields, after `accessDelay`.
    Access access = Access::granted;
    std::chrono::milliseconds accessDelay { 0 };
    int preparations = 0;
    QCoro::Task<Access> prepareKeystrokes() override;

    QList<Keystroke> keystrokes;
    QList<NativeKeystroke> nativeKeystrokes;
    // Runs for every posted keystroke, e.g. to let a copy change a clipboard.
    std::function<void(QKeyCombination key)> onKeystroke;
    mutable int modifierQueries = 0;
    mutable int keyQueries = 0;

private:
    struct Hold
    {
        bool active = false;
        Clock::time_point until = Clock::time_point::max();
    };
    static Hold holdFor(std::optional<std::chrono::milliseconds> duration);
    static bool isHeld(const Hold &hold) { return hold.active && Clock::now() < hold.until; }

    Qt::KeyboardModifiers m_modifiers;
    Hold m_modifierHold;
    Hold m_keyHold;
};
