/*
 * Binds global shortcuts through the desktop's GlobalShortcuts portal over D-Bus. registerHotKey()
 * marks a shortcut as waiting, then creates a session, lets a session still being created pick it
 * up, or binds on the open session. Each portal call goes through request(), whose PortalRequest
 * calls a handler once, on the Request's Response signal or on a timeout. Replies pass through
 * takeShortcuts(), which marks the listed shortcuts as bound, and finishWaiting(), which refuses
 * the rest and sets m_problem; both emit registrationFinished(). Activated and Closed signals are
 * heeded only for the current session handle.
 */
#include "PortalHotKeyBackend.h"

#include "PortalKeyboardSession.h"
#include "PortalShortcut.h"
#include "ShortcutNotation.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString notAnswered = QStringLiteral("The desktop did not answer the request for the shortcut.");
const QString declined = QStringLiteral("The desktop declined the shortcut.");
const QString notBound = QStringLiteral("The desktop did not bind the shortcut.");
// problemFor() fills %1 with the D-Bus error message of a failed call.
const QString failedCall = QStringLiteral("The desktop’s shortcut service failed to take the request (%1).");
const QString sessionClosed = QStringLiteral("The desktop ended the shortcut session; set the shortcut again.");

}

// Waits for one Request's Response, or for the time to run out; answers
// once, then goes.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(uint response, const QVariantMap &results)>;

    // The timeout is tied to this object, so it dies with it. If the Response comes first, the
    // later timeout finds m_answered set and does nothing.
    PortalRequest(QDBusConnection connection, QString service, Handler handler, std::chrono::milliseconds timeout, QObject *parent)
        : QObject(parent), m_connection(std::move(connection)), m_service(std::move(service)), m_handler(std::move(handler))
    {
        QTimer::singleShot(timeout, this, [this] { answer(timedOut, {}); });
    }

    // Response codes of the portal, and ours for no answer.
    static constexpr uint success = 0;
    static constexpr uint cancelled = 1;
    // timedOut and failed are this code's own codes: the first comes from the timer, the second
    // from a method call whose reply was an error.
    static constexpr uint timedOut = 100;
    static constexpr uint failed = 101;

    // Listening to the same path twice keeps the one subscription. A different path replaces it,
    // as when the call's reply names a path other than the predicted one.
    void listen(const QString &path)
    {
        if (path == m_path) {
            return;
        }
        stopListening();
        m_path = path;
        m_connection.connect(m_service, m_path, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    // Whichever of the Response and the timeout comes first wins. The handler is moved to a local
    // so that this object holds nothing after answering; deleteLater() only takes effect once
    // control returns to the event loop.
    void answer(uint response, const QVariantMap &results)
    {
        if (m_answered) {
            return;
        }
        m_answered = true;
        stopListening();
        const Handler handler = std::move(m_handler);
        deleteLater();
        handler(response, results);
    }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results) { answer(response, results); }

private:
    void stopListening()
    {
        if (!m_path.isEmpty()) {
            m_connection.disconnect(m_service, m_path, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        }
    }

    QDBusConnection m_connection;
    QString m_service;
    Handler m_handler;
    QString m_path;
    bool m_answered = false;
};

PortalHotKeyBackend::PortalHotKeyBackend(const QDBusConnection &connection, const QString &service, QObject *parent)
    : HotKeyBackend(parent), m_connection(connection), m_service(service)
{
    // This runs before any shortcut list is put into a D-Bus message.
    PortalShortcut::registerType();
}

PortalHotKeyBackend::~PortalHotKeyBackend()
{
    // Close is sent without waiting for a reply.
    closeSession();
}

QString PortalHotKeyBackend::defaultService()
{
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

QString PortalHotKeyBackend::objectPath()
{
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

QString PortalHotKeyBackend::interfaceName()
{
    return QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
}

bool PortalHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    m_problem.clear();
    const std::optional<QString> trigger = ShortcutNotation::portalTrigger(combination);
    if (!trigger) {
        m_problem = QStringLiteral("The desktop cannot bind this key; choose another.");
        return false;
    }
    // Registering a name again replaces its entry, putting it back to waiting and unbound.
    m_shortcuts.insert(name, Shortcut { *trigger, {}, true, false });
    switch (m_session) {
    case SessionState::none:
        createSession(Attempt::first);
        break;
    case SessionState::creating:
        // The session's answer binds what is still waiting.
        break;
    case SessionState::open:
        bindShortcuts();
        break;
    }
    return true;
}

void PortalHotKeyBackend::unregisterAll()
{
    // Shortcuts are only forgotten locally; no portal call is made. Later activations for them are
    // dropped by onActivated(), because value() no longer finds them bound.
    m_shortcuts.clear();
}

bool PortalHotKeyBackend::isWaiting(const QString &name) const
{
    return m_shortcuts.value(name).waiting;
}

QString PortalHotKeyBackend::triggerDescription(const QString &name) const
{
    const Shortcut shortcut = m_shortcuts.value(name);
    // The portal's trigger description is only reported once the portal has listed the shortcut as
    // bound.
    return shortcut.bound ? shortcut.description : QString();
}

namespace {

QString problemFor(uint response, const QVariantMap &results)
{
    switch (response) {
    case PortalRequest::timedOut:
        return notAnswered;
    case PortalRequest::failed:
        return failedCall.arg(results.value(QStringLiteral("error")).toString());
    default:
        // Any other code, including cancelled, reads as declined.
        return declined;
    }
}

}

// The shortcut's name serves both as its id and as its description; the trigger is offered as the
// preferred one.
QList<PortalShortcut> PortalHotKeyBackend::portalShortcuts() const
{
    QList<PortalShortcut> shortcuts;
    for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
        shortcuts.append(PortalShortcut {
            it.key(), { { QStringLiteral("description"), it.key() }, { QStringLiteral("preferred_trigger"), it->trigger } } });
    }
    return shortcuts;
}

void PortalHotKeyBackend::createSession(Attempt attempt)
{
    m_session = SessionState::creating;
    // Session and request tokens share one counter, so no two tokens are ever the same.
    QVariantMap options {
        { QStringLiteral("session_handle_token"), QStringLiteral("tralvento%1").arg(++m_nextToken) },
        { QStringLiteral("shortcuts"), QVariant::fromValue(portalShortcuts()) },
    };
    request(QStringLiteral("CreateSession"), {}, options, [this, attempt](uint response, const QVariantMap &results) {
        const QVariant handleValue = results.value(QStringLiteral("session_handle"));
        // The handle may arrive either as an object path or as a plain string; both are accepted.
        const QString handle = handleValue.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handleValue.value<QDBusObjectPath>().path()
                                                                                                 : handleValue.toString();
        // A failed answer, or one without a handle, refuses every waiting shortcut and leaves the
        // backend without a session.
        if (response != PortalRequest::success || handle.isEmpty()) {
            m_session = SessionState::none;
            finishWaiting(problemFor(response, results));
            return;
        }
        m_session = SessionState::open;
        m_sessionHandle = handle;
        // Connected in the constructor, the first backend of a process
        // never heard it; the session is the first thing it is needed for.
        if (!m_listening) {
            m_listening = m_connection.connect(m_service, objectPath(), interfaceName(), QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        }
        m_connection.connect(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
        takeShortcuts(results);
        // Checks whether any shortcut was left unlisted by the new session.
        bool waiting = false;
        for (const Shortcut &shortcut : std::as_const(m_shortcuts)) {
            waiting = waiting || shortcut.waiting;
        }
        if (!waiting) {
            return;
        }
        // A session created after a bind is the last try: shortcuts it still does not list are
        // refused instead of starting another close-and-create round.
        if (attempt == Attempt::afterBind) {
            finishWaiting(notBound);
        } else {
            bindShortcuts();
        }
    });
}

void PortalHotKeyBackend::bindShortcuts()
{
    const QVariantList arguments { QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QVariant::fromValue(portalShortcuts()), QString() };
    // The handle is captured so that an answer arriving after the session was closed or replaced
    // is ignored.
    const QString session = m_sessionHandle;
    request(QStringLiteral("BindShortcuts"), arguments, {}, [this, session](uint response, const QVariantMap &results) {
        if (session != m_sessionHandle) {
            return;
        }
        if (response != PortalRequest::success) {
            finishWaiting(problemFor(response, results));
            return;
        }
        // The portal listed shortcuts, so any still waiting were left out; finishWaiting() refuses
        // them, and does nothing when none are waiting.
        if (takeShortcuts(results)) {
            finishWaiting(notBound);
            return;
        }
        // KDE's portal 1 answers BindShortcuts with nothing and applies only
        // what a new session brings along.
        closeSession();
        // A new session carries every shortcut, and Attempt::afterBind keeps that try from
        // looping.
        createSession(Attempt::afterBind);
    });
}

void PortalHotKeyBackend::closeSession()
{
    if (m_sessionHandle.isEmpty()) {
        return;
    }
    m_connection.disconnect(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    // The Close call is sent without waiting for a reply.
    m_connection.call(QDBusMessage::createMethodCall(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Close")), QDBus::NoBlock);
    m_sessionHandle.clear();
    m_session = SessionState::none;
}

void PortalHotKeyBackend::request(const QString &method, const QVariantList &arguments, QVariantMap options,
    const std::function<void(uint response, const QVariantMap &results)> &handler)
{
    // The token and the connection's unique name give the path where the Response is expected.
    const QString token = QStringLiteral("tralvento%1").arg(++m_nextToken);
    options.insert(QStringLiteral("handle_token"), token);
    auto *pending = new PortalRequest(m_connection, m_service, handler, m_answerTimeout, this);
    // Listening before the call: the answer may come before its reply.
    pending->listen(PortalKeyboardSession::requestPath(m_connection.baseService(), token));

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, objectPath(), interfaceName(), method);
    call.setArguments(arguments + QVariantList { options });
    // The same bound applies to the method reply and to the Response. The watcher is a child of
    // pending, so it goes away with it.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, int(m_answerTimeout.count())), pending);
    connect(watcher, &QDBusPendingCallWatcher::finished, pending, [pending](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            pending->answer(PortalRequest::failed, { { QStringLiteral("error"), reply.error().message() } });
            return;
        }
        // Portals before 0.9 answered on a path of their own choosing.
        pending->listen(reply.value().path());
    });
}

// Returns whether the portal listed any shortcut at all, including ids unknown here, which are
// skipped. registrationFinished(true) is emitted only for shortcuts that were still waiting.
bool PortalHotKeyBackend::takeShortcuts(const QVariantMap &results)
{
    const QList<PortalShortcut> listed = PortalShortcut::fromResult(results.value(QStringLiteral("shortcuts")));
    for (const PortalShortcut &portalShortcut : listed) {
        auto it = m_shortcuts.find(portalShortcut.id);
        if (it == m_shortcuts.end()) {
            continue;
        }
        it->description = portalShortcut.properties.value(QStringLiteral("trigger_description")).toString();
        const bool wasWaiting = it->waiting;
        it->waiting = false;
        it->bound = true;
        if (wasWaiting) {
            Q_EMIT registrationFinished(portalShortcut.id, true);
        }
    }
    return !listed.isEmpty();
}

// m_problem is set only when something was refused. The signals are emitted after every entry is
// updated, so receivers see the final state.
void PortalHotKeyBackend::finishWaiting(const QString &problem)
{
    QStringList refused;
    for (auto it = m_shortcuts.begin(); it != m_shortcuts.end(); ++it) {
        if (it->waiting) {
            it->waiting = false;
            it->bound = false;
            refused.append(it.key());
        }
    }
    if (!refused.isEmpty()) {
        m_problem = problem;
    }
    for (const QString &name : std::as_const(refused)) {
        Q_EMIT registrationFinished(name, false);
    }
}

void PortalHotKeyBackend::onActivated(const QDBusObjectPath &session, const QString &shortcut, qulonglong timestamp, const QVariantMap &options)
{
    Q_UNUSED(timestamp)
    Q_UNUSED(options)
    if (session.path() == m_sessionHandle && m_shortcuts.value(shortcut).bound) {
        Q_EMIT activated(shortcut);
    }
}

void PortalHotKeyBackend::onSessionClosed(const QVariantMap &details)
{
    Q_UNUSED(details)
    m_connection.disconnect(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    m_session = SessionState::none;
    m_sessionHandle.clear();
    QStringList dropped;
    for (auto it = m_shortcuts.begin(); it != m_shortcuts.end(); ++it) {
        if (it->bound || it->waiting) {
            dropped.append(it.key());
        }
        it->bound = false;
        it->waiting = false;
    }
    if (!dropped.isEmpty()) {
        m_problem = sessionClosed;
    }
    for (const QString &name : std::as_const(dropped)) {
        Q_EMIT registrationFinished(name, false);
    }
}

#include "PortalHotKeyBackend.moc"
