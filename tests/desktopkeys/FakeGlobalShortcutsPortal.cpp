/*
 * Implements the fake GlobalShortcuts portal: it exports itself and its service name on a private
 * connection, and answers CreateSession and BindShortcuts by returning a request path and then
 * sending the Response signal on that path, as the Behaviour given at construction dictates. Each
 * CreateSession replaces the session object, whose Close slot is recorded in calls. A second
 * connection, m_spoofer, sends the same kinds of signal from a different sender, so tests can see
 * how the client treats them. activate and closeSession send the portal's own signals for the
 * current session.
 */
#include "FakeGlobalShortcutsPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// What KDE writes for a trigger: "CTRL+ALT+t" is "Ctrl+Alt+T".
QString kdeDescription(const QString &trigger)
{
    QStringList parts = trigger.split(u'+');
    for (QString &part : parts) {
        // Single letters are upper-cased; longer parts keep only their first letter upper-case. An
        // empty trigger gives an empty string.
        part = part.size() == 1 ? part.toUpper() : part.left(1).toUpper() + part.mid(1).toLower();
    }
    return parts.join(u'+');
}

}

// The session object, whose Close the backend calls.
class FakePortalSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    explicit FakePortalSession(FakeGlobalShortcutsPortal *portal) : m_portal(portal) { }

public Q_SLOTS:
    // Close only records the call; the session object stays registered until the next
    // CreateSession or the portal's destruction.
    void Close() { m_portal->close(); }

private:
    // Not owned; the portal deletes the session object.
    FakeGlobalShortcutsPortal *m_portal;
};

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(Behaviour behaviour)
    : m_behaviour(behaviour)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    , m_spoofer(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal-spoofer")))
{
    // The shortcut list type is registered before anything is exported, so it can be marshalled in
    // calls and results.
    PortalShortcut::registerType();
    m_registered = m_connection.registerObject(portalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && m_connection.registerService(serviceName());
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal()
{
    m_connection.unregisterService(serviceName());
    m_connection.unregisterObject(portalPath);
    if (!sessionPath.isEmpty()) {
        m_connection.unregisterObject(sessionPath);
    }
    delete m_session;
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal-spoofer"));
}

QVariant FakeGlobalShortcutsPortal::described(const QList<PortalShortcut> &shortcuts) const
{
    QList<PortalShortcut> bound;
    for (const PortalShortcut &shortcut : shortcuts) {
        bound.append({ shortcut.id,
            { { QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description")) },
                { QStringLiteral("trigger_description"),
                    kdeDescription(shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()) } } });
    }
    return QVariant::fromValue(bound);
}

QDBusObjectPath FakeGlobalShortcutsPortal::CreateSession(const QVariantMap &options)
{
    calls.append(QStringLiteral("CreateSession"));
    // lastShortcuts records what CreateSession brought under every behaviour, not only the binding
    // one.
    lastShortcuts = PortalShortcut::fromResult(options.value(QStringLiteral("shortcuts")));
    // A repeated CreateSession drops the previous session object and its path.
    if (!sessionPath.isEmpty()) {
        m_connection.unregisterObject(sessionPath);
        delete m_session;
    }
    // ++m_sessions numbers paths from s1, so each session gets a fresh path.
    sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/test/s%1").arg(++m_sessions);
    m_session = new FakePortalSession(this);
    m_connection.registerObject(sessionPath, m_session, QDBusConnection::ExportAllSlots);
    QVariantMap results { { QStringLiteral("session_handle"), sessionPath } };
    // Only the kde behaviour binds on CreateSession, returning the described shortcuts with its
    // results.
    if (m_behaviour == Behaviour::kde) {
        results.insert(QStringLiteral("shortcuts"), described(lastShortcuts));
    }
    return respond(options, results);
}

QDBusObjectPath FakeGlobalShortcutsPortal::BindShortcuts(
    const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts, const QString &parentWindow, const QVariantMap &options)
{
    Q_UNUSED(parentWindow)
    calls.append(QStringLiteral("BindShortcuts"));
    lastShortcuts = shortcuts;
    QVariantMap results;
    // Only the bindShortcuts behaviour binds, and only for the current session path; every other
    // case answers an empty list, a stale session included.
    if (m_behaviour == Behaviour::bindShortcuts && session.path() == sessionPath) {
        results.insert(QStringLiteral("shortcuts"), described(shortcuts));
    } else {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(QList<PortalShortcut>()));
    }
    return respond(options, results);
}

QDBusObjectPath FakeGlobalShortcutsPortal::respond(const QVariantMap &options, const QVariantMap &results)
{
    // The caller's unique name loses its leading ':' and has '.' turned into '_', then the
    // caller's handle_token follows: ":1.42" with token "t" gives ".../request/1_42/t".
    QString sender = message().service().mid(1);
    sender.replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    const auto signal = [path](uint response, const QVariantMap &values) {
        QDBusMessage sent = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        sent << response << values;
        return sent;
    };
    // The spoofer's decline goes out first, from another sender, on the same request path.
    if (spoofedDecline) {
        m_spoofer.send(signal(1, {}));
    }
    if (m_behaviour != Behaviour::silent) {
        // decline answers 1 with empty results; every other non-silent behaviour answers 0 with
        // the results.
        const uint response = m_behaviour == Behaviour::decline ? 1 : 0;
        const QDBusMessage answer = signal(response, response == 0 ? results : QVariantMap());
        if (answerBeforeReply) {
            // Sent before the slot returns, so it reaches the bus before the method's reply.
            m_connection.send(answer);
        } else {
            // After the reply, as the portal answers once the user has; a
            // moment later when someone else spoke first.
            QTimer::singleShot(spoofedDecline ? 50 : 0, this, [this, answer] { m_connection.send(answer); });
        }
    }
    return QDBusObjectPath(path);
}

void FakeGlobalShortcutsPortal::activate(const QString &shortcut, const QString &session)
{
    QDBusMessage signal
        = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
    // An empty session argument means the current session.
    signal << QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? sessionPath : session)) << shortcut << qulonglong(1234)
           << QVariantMap();
    m_connection.send(signal);
}

void FakeGlobalShortcutsPortal::closeSession()
{
    QDBusMessage signal
        = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    signal << QVariantMap();
    m_connection.send(signal);
}

void FakeGlobalShortcutsPortal::spoofCloseSession()
{
    QDBusMessage signal
        = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    signal << QVariantMap();
    m_spoofer.send(signal);
}

#include "FakeGlobalShortcutsPortal.moc"
