#include "FakeKeyEvents.h"

void FakeKeyEvents::holdModifiers(quint64 flags, std::optional<std::chrono::milliseconds> duration)
{
    m_modifiers = flags;
    m_modifierHold = holdFor(duration);
}

void FakeKeyEvents::holdKey(std::optional<std::chrono::milliseconds> duration)
{
    m_keyHold = holdFor(duration);
}

quint64 FakeKeyEvents::heldModifierFlags() const
{
    ++modifierQueries;
    return isHeld(m_modifierHold) ? m_modifiers : 0;
}

bool FakeKeyEvents::isNonModifierKeyDown() const
{
    ++keyQueries;
    return isHeld(m_keyHold);
}

void FakeKeyEvents::postKeystroke(quint16 keyCode, quint64 flags)
{
    keystrokes.append({ keyCode, flags, Clock::now() });
    if (onKeystroke) {
        onKeystroke(keyCode, flags);
    }
}

void FakeKeyEvents::postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    nativeKeystrokes.append({ nativeKeyCode, nativeModifiers, Clock::now() });
}

FakeKeyEvents::Hold FakeKeyEvents::holdFor(std::optional<std::chrono::milliseconds> duration)
{
    Hold hold;
    hold.active = true;
    if (duration) {
        hold.until = Clock::now() + *duration;
    }
    return hold;
}
