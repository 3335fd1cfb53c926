#include "DBusSessionBusService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// Long enough for a busy instance's event loop, short enough for a command.
constexpr int callTimeoutMs = 5000;

}

// The object peers call. Its slots only answer; the service's signals follow
// on a later turn of the event loop, so a slow receiver never makes the peer
// wait for its reply.
class DBusSessionBusService::Entry : public QObject
{
    Q_OBJECT

public:
    explicit Entry(DBusSessionBusService *service) : QObject(service), m_service(service) { }

public Q_SLOTS:
    void translateService(const QString &text)
    {
        QMetaObject::invokeMethod(
            m_service, [service = m_service, text] { Q_EMIT service->translateServiceRequested(text); }, Qt::QueuedConnection);
    }

    void reopen()
    {
        QMetaObject::invokeMethod(
            m_service, [service = m_service] { Q_EMIT service->reopenRequested(); }, Qt::QueuedConnection);
    }

private:
    DBusSessionBusService *m_service;
};

DBusSessionBusService::DBusSessionBusService(QObject *parent) : SessionBusService(parent), m_entry(new Entry(this))
{
}

DBusSessionBusService::~DBusSessionBusService()
{
    release();
}

QString DBusSessionBusService::serviceName()
{
    return QStringLiteral("org.tralvento.Tralvento");
}

QString DBusSessionBusService::objectPath()
{
    return QStringLiteral("/org/tralvento/Tralvento");
}

QString DBusSessionBusService::interfaceName()
{
    return QStringLiteral("org.tralvento.Tralvento");
}

bool DBusSessionBusService::isAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface();
}

bool DBusSessionBusService::claim()
{
    if (m_claimed) {
        return true;
    }
    if (!isAvailable()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is in place before the name is, so that a call arriving the
    // moment the name is ours finds it.
    if (!bus.registerObject(objectPath(), interfaceName(), m_entry, QDBusConnection::ExportAllSlots)) {
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(objectPath());
        return false;
    }
    m_claimed = true;
    return true;
}

void DBusSessionBusService::release()
{
    if (!m_claimed) {
        return;
    }
    m_claimed = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.interface()) {
        bus.interface()->unregisterService(serviceName());
    }
    bus.unregisterObject(objectPath());
}

namespace {

bool callInstance(const QString &method, const QVariantList &arguments, bool autoStart)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        DBusSessionBusService::serviceName(), DBusSessionBusService::objectPath(), DBusSessionBusService::interfaceName(), method);
    call.setArguments(arguments);
    // Where the bus has the service file, a translation starts an instance;
    // a reopen only ever asks a running one.
    call.setAutoStartService(autoStart);
    return bus.call(call, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}

bool DBusSessionBusService::callReopen()
{
    return callInstance(QStringLiteral("reopen"), {}, false);
}

bool DBusSessionBusService::callTranslateService(const QString &text)
{
    // A D-Bus string cannot hold U+0000: the text would silently end at the
    // first one, so they are left out instead.
    QString carried = text;
    carried.remove(QChar(0));
    return callInstance(QStringLiteral("translateService"), { carried }, true);
}

#include "DBusSessionBusService.moc"

// Its own object file, so that programs without the session bus entry do
// not link Qt D-Bus.
#include "moc_DBusSessionBusService.cpp"
