#include "PortalKeyEvents.h"

#include "Keysyms.h"
#include "Logging.h"
#include "PortalKeyboardSession.h"

PortalKeyEvents::PortalKeyEvents(
    PortalKeyboardSession &session, std::function<TerminalCopyKeys()> frontCopyKeys, std::function<bool()> ownWindowFocused)
    : m_session(session), m_frontCopyKeys(std::move(frontCopyKeys)), m_ownWindowFocused(std::move(ownWindowFocused))
{
}

QCoro::Task<KeyEvents::Access> PortalKeyEvents::prepareKeystrokes()
{
    QCoro::Task<PortalKeyboardSession::Outcome> starting = m_session.start();
    switch (co_await std::move(starting)) {
    case PortalKeyboardSession::Outcome::started:
        if (m_ownWindowFocused && m_ownWindowFocused()) {
            QCoro::Task<> throwingAway = m_session.sendThrowawayKey();
            co_await std::move(throwingAway);
        }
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
    const std::optional<QKeyCombination> sent
        = keystrokeFor(key, [this] { return m_frontCopyKeys ? m_frontCopyKeys() : TerminalCopyKeys::NotATerminal; });
    if (!sent) {
        qCInfo(lcCapture) << "The terminal in front has no copy or paste key that is safe to send; nothing was sent";
        return;
    }
    if (*sent != key) {
        qCDebug(lcCapture, "The terminal in front gets Ctrl+Shift+%c", sent->key() == Qt::Key_C ? 'C' : 'V');
    }
    // The session keeps the transitions in order.
    for (const auto &[keysym, pressed] : Keysyms::keystroke(*sent)) {
        m_session.notifyKeysym(keysym, pressed);
    }
}

bool PortalKeyEvents::canSendCopyAndPaste() const
{
    return !m_frontCopyKeys || m_frontCopyKeys() != TerminalCopyKeys::NoSafeKeys;
}

void PortalKeyEvents::postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    Q_UNUSED(nativeKeyCode)
    Q_UNUSED(nativeModifiers)
}
