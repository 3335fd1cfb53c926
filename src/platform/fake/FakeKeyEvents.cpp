/*
 * Scripts key state for tests. Holds given a duration are checked against the steady clock on each
 * query, and every query and preparation is counted. Posted keystrokes are logged with their time
 * before any onKeystroke callback runs.
 */
#include "FakeKeyEvents.h"

#include <QCoroTimer>
#include <QTimer>

void FakeKeyEvents::holdModifiers(Qt::KeyboardModifiers modifiers, std::optional<std::chrono::milliseconds> duration)
{
    m_modifiers = modifiers;
    m_modifierHold = holdFor(duration);
}

void FakeKeyEvents::holdKey(std::optional<std::chrono::milliseconds> duration)
{
    m_keyHold = holdFor(duration);
}

Qt::KeyboardModifiers FakeKeyEvents::heldModifiers() const
{
    ++modifierQueries;
    return isHeld(m_modifierHold) ? m_modifiers : Qt::KeyboardModifiers();
}

bool FakeKeyEvents::isNonModifierKeyDown() const
{
    ++keyQueries;
    return isHeld(m_keyHold);
}

void FakeKeyEvents::postKeystroke(QKeyCombination key)
{
    keystrokes.append({ key, Clock::now() });
    if (onKeystroke) {
        onKeystroke(key);
    }
}

void FakeKeyEvents::postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    nativeKeystrokes.append({ nativeKeyCode, nativeModifiers, Clock::now() });
}

// With no duration, until keeps the clock's maximum, so the hold lasts until it is replaced; a
// zero duration ends at once, since isHeld() needs now to be before until.
FakeKeyEvents::Hold FakeKeyEvents::holdFor(std::optional<std::chrono::milliseconds> duration)
{
    Hold hold;
    hold.active = true;
    if (duration) {
        hold.until = Clock::now() + *duration;
    }
    return hold;
}

QCoro::Task<KeyEvents::Access> FakeKeyEvents::prepareKeystrokes()
{
    ++preparations;
    if (accessDelay.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(accessDelay);
        co_await timer;
    }
    co_return access;
}
