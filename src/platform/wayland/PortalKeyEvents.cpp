#include "PortalKeyEvents.h"

#include "Keysyms.h"
#include "PortalKeyboardSession.h"

PortalKeyEvents::PortalKeyEvents(PortalKeyboardSession &session) : m_session(session) { }

QCoro::Task<KeyEvents::Access> PortalKeyEvents::prepareKeystrokes()
{
    QCoro::Task<PortalKeyboardSession::Outcome> starting = m_session.start();
    switch (co_await std::move(starting)) {
    case PortalKeyboardSession::Outcome::started:
        co_return Access::granted;
    case PortalKeyboardSession::Outcome::declined:
        co_return Access::declined;
    case PortalKeyboardSession::Outcome::unavailable:
    case PortalKeyboardSession::Outcome::noAnswer:
        break;
    }
    co_return Access::unavailable;
}

void PortalKeyEvents::postKeystroke(QKeyCombination key)
{
    const QList<std::pair<int, bool>> transitions = Keysyms::keystroke(key);
    for (const auto &[keysym, pressed] : transitions) {
        m_session.notifyKeysym(keysym, pressed);
    }
}

void PortalKeyEvents::postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    Q_UNUSED(nativeKeyCode)
    Q_UNUSED(nativeModifiers)
}
