#include "FakePortal.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>

#include <algorithm>

// Only counts the call; the session object stays exported until the next CreateSession or the
// destructor.
void FakePortalSession::Close()
{
    ++m_portal->sessionsClosedByClient;
}

FakeHostRegistry::FakeHostRegistry(FakePortal *portal) : QDBusAbstractAdaptor(portal), m_portal(portal)
{
}

void FakeHostRegistry::Register(const QString &appId, const QVariantMap &options)
{
    Q_UNUSED(options)
    m_portal->calls.append(QStringLiteral("Register ") + appId);
}

// Two named connections get two unique names, so a client that checks a signal's sender can tell
// the portal from the spoofer; the names must match those passed to disconnectFromBus.
FakePortal::FakePortal(const QString &service, uint version, bool hostRegistry)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakeportal")))
    , m_spoofer(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakeportal-spoofer")))
    , m_service(service)
    , m_version(version)
{
    // The adaptor becomes a child of the portal and is published on the portal's path through
    // ExportAdaptors.
    if (hostRegistry) {
        new FakeHostRegistry(this);
    }
    m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAdaptors);
    m_bus.registerService(m_service);
}

FakePortal::~FakePortal()
{
    // Dropping the named connections means a FakePortal built later, as in the restart test, gets
    // fresh connections.
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    if (!lastSession.isEmpty()) {
        m_bus.unregisterObject(lastSession);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fakeportal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fakeportal-spoofer"));
}

// Builds the path from the caller's unique name and handle_token: sender ":1.42" with token "t7"
// gives ".../request/1_42/t7", the same rule the requestPath test checks.
QDBusObjectPath FakePortal::answer(const QVariantMap &options, Answer how, const QVariantMap &results)
{
    QString sender = message().service().mid(1);
    sender.replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
        + options.value(QStringLiteral("handle_token")).toString();
    const auto response = [path](uint code, const QVariantMap &values) {
        QDBusMessage signal
            = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << values;
        return signal;
    };
    // A forged decline (code 1) on the same path, sent from the spoofer's unique name.
    if (spoofedDecline) {
        m_spoofer.send(response(1, {}));
    }
    if (how != Answer::silent) {
        // cancel maps to 1, fail to 2, any other non-silent answer to 0; results go only with 0,
        // and silent sends no Response at all.
        const uint code = how == Answer::cancel ? 1 : how == Answer::fail ? 2 : 0;
        const QDBusMessage portalAnswer = response(code, code == 0 ? results : QVariantMap());
        if (spoofedDecline) {
            // Held back 50 ms so the forged decline reaches the client first.
            QTimer::singleShot(50, this, [this, portalAnswer] { m_bus.send(portalAnswer); });
        } else {
            m_bus.send(portalAnswer);
        }
    }
    return QDBusObjectPath(path);
}

// Paths run s1, s2, … from the counter, and only the newest session is exported; its path goes out
// as session_handle only on a granted answer.
QDBusObjectPath FakePortal::CreateSession(const QVariantMap &options)
{
    ++sessionsCreated;
    calls.append(QStringLiteral("CreateSession"));
    if (!lastSession.isEmpty()) {
        m_bus.unregisterObject(lastSession);
    }
    lastSession = QStringLiteral("/org/freedesktop/portal/desktop/session/fake/s%1").arg(sessionsCreated);
    m_bus.registerObject(lastSession, &m_sessionObject, QDBusConnection::ExportAllSlots);
    return answer(options, createAnswer, { { QStringLiteral("session_handle"), lastSession } });
}

QDBusObjectPath FakePortal::SelectDevices(const QDBusObjectPath &session, const QVariantMap &options)
{
    Q_UNUSED(session)
    selectOptions.append(options);
    // A refused token overrides selectAnswer: either an error reply or Response 2.
    if (refusedTokens.contains(options.value(QStringLiteral("restore_token")).toString())) {
        if (tokenRefusedWithError) {
            // sendErrorReply makes Qt send the error instead of the returned empty path.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Invalid session"));
            return {};
        }
        return answer(options, Answer::fail, {});
    }
    return answer(options, selectAnswer, {});
}

QDBusObjectPath FakePortal::Start(const QDBusObjectPath &session, const QString &parentWindow, const QVariantMap &options)
{
    Q_UNUSED(session)
    Q_UNUSED(parentWindow)
    QVariantMap results { { QStringLiteral("devices"), uint(startAnswer == Answer::grantWithoutKeyboard ? 2 : 1) } };
    if (m_version >= 2) {
        // From version 2 the grant carries a token named after the session count, so the first
        // session gives "grant-1".
        results.insert(QStringLiteral("restore_token"), QStringLiteral("grant-%1").arg(sessionsCreated));
    }
    return answer(options, startAnswer == Answer::grantWithoutKeyboard ? Answer::grant : startAnswer, results);
}

void FakePortal::NotifyKeyboardKeysym(const QDBusObjectPath &session, const QVariantMap &options, int keysym, uint state)
{
    Q_UNUSED(options)
    if (keysym == refusedKeysym && state == 1) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return;
    }
    // Keys addressed to an older session path are answered but not recorded.
    if (session.path() == lastSession) {
        keys.append({ keysym, state });
    }
    // With a delay, the automatic reply is suppressed and the reply is built now, while message()
    // still refers to this call; the counter tracks replies still owed and keeps their peak.
    if (keyAnswerDelay > std::chrono::milliseconds(0)) {
        setDelayedReply(true);
        mostKeysUnanswered = std::max(mostKeysUnanswered, ++m_keysUnanswered);
        QTimer::singleShot(keyAnswerDelay, this, [this, reply = message().createReply()] {
            --m_keysUnanswered;
            m_bus.send(reply);
        });
    }
}

void FakePortal::closeSession()
{
    m_bus.send(QDBusMessage::createSignal(lastSession, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed")));
}

void FakePortal::spoofCloseSession()
{
    // Same signal as closeSession, but from the spoofer's unique name.
    m_spoofer.send(QDBusMessage::createSignal(lastSession, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed")));
}
