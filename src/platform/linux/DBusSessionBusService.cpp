#include "DBusSessionBusService.h"

#include "Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// Long enough for a busy instance's event loop, short enough for a command.
constexpr int callTimeoutMs = 5000;

}

// The object peers call. It lives on Qt's bus thread, so that the messages
// it is handed are released there too: libdbus stops reading while received
// messages hold more than 63 MiB, and resumes from the thread that releases
// them. From the main thread that would toggle the connection's socket
// notifier from the wrong thread, which Qt ignores with a warning, and the
// bus would never be read again. Its slots only check and answer; the
// service's signals follow on the main thread, so a busy receiver never makes
// the peer wait for its reply.
class DBusSessionBusService::Entry : public QObject, protected QDBusContext
{
    Q_OBJECT

public Q_SLOTS:
    void translateService(const QString &text)
    {
        if (!fitsTextLimit(text)) {
            qCDebug(lcDBus) << "Refused a text of" << text.size() << "characters, more than Tralvento takes";
            sendErrorReply(textTooLongError(),
                QStringLiteral("The text is longer than %1 bytes of UTF-8; Tralvento takes at most that much").arg(maxTextBytes));
            return;
        }
        Q_EMIT translateServiceRequested(text);
    }

    void reopen() { Q_EMIT reopenRequested({}); }
    void reopenWithToken(const QString &activationToken)
    {
        if (activationToken.size() > maxActivationTokenLength) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The activation token is longer than any desktop makes"));
            return;
        }
        Q_EMIT reopenRequested(activationToken);
    }
    void translateSelection() { Q_EMIT translateSelectionRequested(); }

Q_SIGNALS:
    void translateServiceRequested(const QString &text);
    void reopenRequested(const QString &activationToken);
    void translateSelectionRequested();
};

namespace {

// Deletes a withdrawn entry on its thread, after the calls already posted to
// it. Qt watches a registered object's end through a blocking queued
// connection, which on the object's own thread would wait for ever; the entry
// is withdrawn by then, so that watch has nothing left to do.
void retire(QObject *entry)
{
    QObject::disconnect(entry, &QObject::destroyed, nullptr, nullptr);
    entry->deleteLater();
}

}

DBusSessionBusService::DBusSessionBusService(QObject *parent) : SessionBusService(parent)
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

QString DBusSessionBusService::textTooLongError()
{
    return QStringLiteral("org.tralvento.Tralvento.Error.TextTooLong");
}

bool DBusSessionBusService::isAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface();
}

bool DBusSessionBusService::claim()
{
    if (m_entry) {
        return true;
    }
    if (!isAvailable()) {
        qCDebug(lcDBus) << "No session bus answers";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *entry = new Entry;
    // The connection's interface object is Qt's, on its bus thread.
    entry->moveToThread(bus.interface()->thread());
    connect(entry, &Entry::translateServiceRequested, this, &SessionBusService::translateServiceRequested, Qt::QueuedConnection);
    connect(entry, &Entry::reopenRequested, this, &SessionBusService::reopenRequested, Qt::QueuedConnection);
    connect(entry, &Entry::translateSelectionRequested, this, &SessionBusService::translateSelectionRequested, Qt::QueuedConnection);
    // The object is in place before the name is, so that a call arriving the
    // moment the name is ours finds it.
    if (!bus.registerObject(objectPath(), interfaceName(), entry, QDBusConnection::ExportAllSlots)) {
        qCDebug(lcDBus) << "Could not publish" << objectPath() << bus.lastError().message();
        retire(entry);
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCDebug(lcDBus) << "Did not get the name" << serviceName() << (reply.isValid() ? "(another instance holds it)" : "")
                        << reply.error().message();
        bus.unregisterObject(objectPath());
        retire(entry);
        return false;
    }
    m_entry = entry;
    return true;
}

void DBusSessionBusService::release()
{
    if (!m_entry) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.interface()) {
        bus.interface()->unregisterService(serviceName());
    }
    bus.unregisterObject(objectPath());
    retire(m_entry);
    m_entry = nullptr;
}

namespace {

QDBusMessage callInstance(const QString &method, const QVariantList &arguments, bool autoStart)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcDBus) << "No session bus to call" << method << "on";
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        DBusSessionBusService::serviceName(), DBusSessionBusService::objectPath(), DBusSessionBusService::interfaceName(), method);
    call.setArguments(arguments);
    // Where the bus has the service file, a translation starts an instance;
    // a reopen only ever asks a running one.
    call.setAutoStartService(autoStart);
    QDBusMessage answer = bus.call(call, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qCDebug(lcDBus) << method << "was not delivered:" << answer.errorName() << answer.errorMessage();
    }
    return answer;
}

}

bool DBusSessionBusService::callReopen(const QString &activationToken)
{
    if (!activationToken.isEmpty()) {
        const QDBusMessage answer = callInstance(QStringLiteral("reopenWithToken"), { activationToken }, false);
        // An instance of an older version takes no token.
        if (answer.type() != QDBusMessage::ErrorMessage
            || answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            return answer.type() == QDBusMessage::ReplyMessage;
        }
    }
    return callInstance(QStringLiteral("reopen"), {}, false).type() == QDBusMessage::ReplyMessage;
}

SessionBusService::Delivery DBusSessionBusService::callTranslateService(const QString &text)
{
    // A D-Bus string cannot hold U+0000: the text would silently end at the
    // first one, so they are left out instead.
    QString carried = text;
    carried.remove(QChar(0));
    if (!fitsTextLimit(carried)) {
        return Delivery::tooLong;
    }
    const QDBusMessage answer = callInstance(QStringLiteral("translateService"), { carried }, true);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        return Delivery::delivered;
    }
    return answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == textTooLongError() ? Delivery::tooLong
                                                                                                   : Delivery::notRunning;
}

SessionBusService::Delivery DBusSessionBusService::callTranslateSelection()
{
    return callInstance(QStringLiteral("translateSelection"), {}, true).type() == QDBusMessage::ReplyMessage ? Delivery::delivered
                                                                                                             : Delivery::notRunning;
}

#include "DBusSessionBusService.moc"

// Its own object file, so that programs without the session bus entry do
// not link Qt D-Bus.
#include "moc_DBusSessionBusService.cpp"
