/*
 * Types keystrokes through the portal's keyboard session, one key transition at a time.
 * postKeystroke chooses what to send with keystrokeFor and the front terminal's copy keys, then
 * queues the stroke's keysym transitions in m_pending. sendPending sends the first one and
 * restarts the single-shot m_pacer, whose timeout sends the next, until the queue is empty.
 * prepareKeystrokes maps the outcome of starting the session to the access it reports.
 */
#include "PortalKeyEvents.h"

#include "Keysyms.h"
#include "Logging.h"
#include "PortalKeyboardSession.h"

using namespace std::chrono_literals;

namespace {

// Long enough for the portal to have passed one call on before the next.
constexpr auto transitionGap = 15ms;

}

PortalKeyEvents::PortalKeyEvents(PortalKeyboardSession &session, std::function<TerminalCopyKeys()> frontCopyKeys)
    : m_session(session), m_frontCopyKeys(std::move(frontCopyKeys))
{
    m_pacer.setSingleShot(true);
    m_pacer.setInterval(transitionGap);
    // Each transition waits 15 ms after the one before, so a stroke of four transitions takes
    // about 45 ms.
    QObject::connect(&m_pacer, &QTimer::timeout, [this] { sendPending(); });
}

void PortalKeyEvents::sendPending()
{
    if (m_pending.isEmpty()) {
        return;
    }
    const auto [keysym, pressed] = m_pending.takeFirst();
    m_session.notifyKeysym(keysym, pressed);
    m_pacer.start();
}

QCoro::Task<KeyEvents::Access> PortalKeyEvents::prepareKeystrokes()
{
    QCoro::Task<PortalKeyboardSession::Outcome> starting = m_session.start();
    switch (co_await std::move(starting)) {
    case PortalKeyboardSession::Outcome::started:
        co_return Access::granted;
    case PortalKeyboardSession::Outcome::declined:
        co_return Access::declined;
    // A missing portal and one that does not answer are both reported as unavailable.
    case PortalKeyboardSession::Outcome::unavailable:
    case PortalKeyboardSession::Outcome::noAnswer:
        break;
    }
    co_return Access::unavailable;
}

void PortalKeyEvents::postKeystroke(QKeyCombination key)
{
    // Without a callback, the window in front is treated as not being a terminal.
    const std::optional<QKeyCombination> sent
        = keystrokeFor(key, m_frontCopyKeys ? m_frontCopyKeys() : TerminalCopyKeys::NotATerminal);
    if (!sent) {
        qCInfo(lcCapture) << "The terminal in front has no copy or paste key that is safe to send; nothing was sent";
        return;
    }
    m_pending.append(Keysyms::keystroke(*sent));
    // While the pacer runs, the new transitions wait behind those already queued. Otherwise the
    // first one goes out at once.
    if (!m_pacer.isActive()) {
        sendPending();
    }
}

bool PortalKeyEvents::canSendCopyAndPaste() const
{
    // It is false only when the callback reports that the terminal has no safe keys.
    return !m_frontCopyKeys || m_frontCopyKeys() != TerminalCopyKeys::NoSafeKeys;
}

void PortalKeyEvents::postNativeKey(quint32 nativeKeyCode, quint32 nativeModifiers)
{
    Q_UNUSED(nativeKeyCode)
    Q_UNUSED(nativeModifiers)
}
