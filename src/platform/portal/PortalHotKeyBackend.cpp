#include "PortalHotKeyBackend.h"

#include "HostRegistry.h"
#include "PortalShortcut.h"
#include "ShortcutNotation.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString notAnswered = QStringLiteral("The desktop did not answer the request for the shortcut.");
const QString declined = QStringLiteral("The desktop declined the shortcut.");
const QString notBound = QStringLiteral("The desktop did not bind the shortcut.");
const QString failedCall = QStringLiteral("The desktop’s shortcut service failed to take the request (%1).");
const QString sessionClosed = QStringLiteral("The desktop ended the shortcut session; set the shortcut again.");
constexpr int holderTimeoutMs = 5000;

}

PortalHotKeyBackend::PortalHotKeyBackend(const QDBusConnection &connection, const QString &service, QObject *parent)
    : HotKeyBackend(parent), m_connection(connection), m_service(service)
{
    PortalShortcut::registerType();
}

PortalHotKeyBackend::~PortalHotKeyBackend()
{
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
    m_shortcuts.insert(name, Shortcut { *trigger, ShortcutNotation::kglobalaccelKey(combination), {}, true, false, false });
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
    m_shortcuts.clear();
}

bool PortalHotKeyBackend::isWaiting(const QString &name) const
{
    return m_shortcuts.value(name).waiting;
}

QString PortalHotKeyBackend::triggerDescription(const QString &name) const
{
    const Shortcut shortcut = m_shortcuts.value(name);
    return shortcut.bound ? shortcut.description : QString();
}

namespace {

QString problemFor(const PortalRequest::Answer &answer)
{
    switch (answer.status) {
    case PortalRequest::Answer::Status::noAnswer:
        return notAnswered;
    case PortalRequest::Answer::Status::failed:
        // Taken but never replied to is no answer either.
        if (answer.error.type() == QDBusError::NoReply || answer.error.type() == QDBusError::Timeout) {
            return notAnswered;
        }
        return failedCall.arg(answer.error.message());
    case PortalRequest::Answer::Status::answered:
        break;
    }
    return declined;
}

bool granted(const PortalRequest::Answer &answer)
{
    return answer.status == PortalRequest::Answer::Status::answered && answer.code == 0;
}

}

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
    QCoro::connect(HostRegistry::registerWith(m_connection, m_service), this, [this, attempt] { openSession(attempt); });
}

void PortalHotKeyBackend::openSession(Attempt attempt)
{
    if (m_session != SessionState::creating) {
        return;
    }
    QVariantMap options {
        { QStringLiteral("session_handle_token"), QStringLiteral("tralvento%1").arg(++m_nextToken) },
        { QStringLiteral("shortcuts"), QVariant::fromValue(portalShortcuts()) },
    };
    request(QStringLiteral("CreateSession"), {}, options, [this, attempt](const PortalRequest::Answer &answer) {
        const QVariant handleValue = answer.results.value(QStringLiteral("session_handle"));
        const QString handle = handleValue.metaType() == QMetaType::fromType<QDBusObjectPath>()
            ? handleValue.value<QDBusObjectPath>().path()
            : handleValue.toString();
        if (!granted(answer) || handle.isEmpty()) {
            m_session = SessionState::none;
            finishWaiting(problemFor(answer));
            return;
        }
        m_session = SessionState::open;
        m_sessionHandle = handle;
        m_portal = answer.portal;
        // Connected in the constructor, the first backend of a process
        // never heard it; the session is the first thing it is needed for.
        if (!m_listening) {
            m_listening = m_connection.connect(m_service, objectPath(), interfaceName(), QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        }
        m_connection.connect(
            m_portal, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
        takeShortcuts(answer.results);
        bool waiting = false;
        for (const Shortcut &shortcut : std::as_const(m_shortcuts)) {
            waiting = waiting || (shortcut.waiting && !shortcut.checking);
        }
        if (!waiting) {
            return;
        }
        if (attempt == Attempt::afterBind) {
            finishWaiting(notBound);
        } else {
            bindShortcuts();
        }
    });
}

void PortalHotKeyBackend::bindShortcuts()
{
    const QVariantList arguments { QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QVariant::fromValue(portalShortcuts()),
        QString() };
    const QString session = m_sessionHandle;
    request(QStringLiteral("BindShortcuts"), arguments, {}, [this, session](const PortalRequest::Answer &answer) {
        if (session != m_sessionHandle) {
            return;
        }
        if (!granted(answer)) {
            finishWaiting(problemFor(answer));
            return;
        }
        if (takeShortcuts(answer.results)) {
            finishWaiting(notBound);
            return;
        }
        // KDE's portal 1 answers BindShortcuts with nothing and applies only
        // what a new session brings along.
        closeSession();
        createSession(Attempt::afterBind);
    });
}

void PortalHotKeyBackend::closeSession()
{
    if (m_sessionHandle.isEmpty()) {
        return;
    }
    m_connection.disconnect(
        m_portal, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    m_connection.call(
        QDBusMessage::createMethodCall(m_service, m_sessionHandle, sessionInterface, QStringLiteral("Close")), QDBus::NoBlock);
    m_sessionHandle.clear();
    m_session = SessionState::none;
}

void PortalHotKeyBackend::request(const QString &method, const QVariantList &arguments, const QVariantMap &options,
    const std::function<void(const PortalRequest::Answer &)> &handler)
{
    const QString token = QStringLiteral("tralvento%1").arg(++m_nextToken);
    QCoro::connect(PortalRequest::send(
                       m_connection, m_service, interfaceName(), method, arguments, options, token, { m_answerTimeout, m_answerTimeout }),
        this, handler);
}

bool PortalHotKeyBackend::takeShortcuts(const QVariantMap &results)
{
    const QList<PortalShortcut> listed = PortalShortcut::fromResult(results.value(QStringLiteral("shortcuts")));
    for (const PortalShortcut &portalShortcut : listed) {
        auto it = m_shortcuts.find(portalShortcut.id);
        if (it == m_shortcuts.end()) {
            continue;
        }
        it->description = portalShortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (it->waiting && !m_kglobalaccel.isEmpty()) {
            if (!it->checking) {
                it->checking = true;
                checkHolder(portalShortcut.id);
            }
            continue;
        }
        const bool wasWaiting = it->waiting;
        it->waiting = false;
        it->bound = true;
        if (wasWaiting) {
            Q_EMIT registrationFinished(portalShortcut.id, true);
        }
    }
    return !listed.isEmpty();
}

void PortalHotKeyBackend::checkHolder(const QString &name)
{
    const Shortcut shortcut = m_shortcuts.value(name);
    QDBusMessage ask = QDBusMessage::createMethodCall(
        m_kglobalaccel, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("action"));
    ask << shortcut.key;
    ask.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(ask, holderTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, trigger = shortcut.trigger](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        auto it = m_shortcuts.find(name);
        // Registered again, unregistered or dropped meanwhile.
        if (it == m_shortcuts.end() || !it->checking || it->trigger != trigger) {
            return;
        }
        // The holder's action id: component, action, and their names. Without
        // kglobalaccel (not KDE) the portal's word stands.
        const QStringList holder = reply.isError() ? QStringList() : reply.value();
        it->checking = false;
        it->waiting = false;
        it->bound = holder.size() < 2 || holder.at(1) == name;
        if (!it->bound) {
            m_problem = keysTakenProblem();
        }
        Q_EMIT registrationFinished(name, it->bound);
    });
}

void PortalHotKeyBackend::finishWaiting(const QString &problem)
{
    QStringList refused;
    for (auto it = m_shortcuts.begin(); it != m_shortcuts.end(); ++it) {
        if (it->waiting && !it->checking) {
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

void PortalHotKeyBackend::onActivated(
    const QDBusObjectPath &session, const QString &shortcut, qulonglong timestamp, const QVariantMap &options)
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
    m_connection.disconnect(
        m_portal, m_sessionHandle, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    m_session = SessionState::none;
    m_sessionHandle.clear();
    QStringList dropped;
    for (auto it = m_shortcuts.begin(); it != m_shortcuts.end(); ++it) {
        if (it->bound || it->waiting) {
            dropped.append(it.key());
        }
        it->bound = false;
        it->waiting = false;
        it->checking = false;
    }
    if (!dropped.isEmpty()) {
        m_problem = sessionClosed;
    }
    for (const QString &name : std::as_const(dropped)) {
        Q_EMIT registrationFinished(name, false);
    }
}
