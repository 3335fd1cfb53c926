/*
 * Registers the application id with a portal's host registry once per portal instance. A
 * Registration object per connection and service records whether a registration is running and
 * which unique bus name was last told. registerWith looks up the service's current owner with
 * GetNameOwner and calls Register only when that owner is unknown or differs from the recorded
 * one. Callers that arrive while one registration runs wait for its finished signal instead of
 * calling again.
 */
#include "HostRegistry.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>

namespace {

Q_LOGGING_CATEGORY(lcHostRegistry, "tralvento.portal", QtInfoMsg)

const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

// What is known of one portal service on one connection.
class Registration : public QObject
{
    Q_OBJECT

public:
    // Set for the duration of one registerWith; later callers wait on finished instead of starting
    // a second call.
    bool busy = false;
    // The portal instance (its unique name) that has been told.
    QString toldOwner;

Q_SIGNALS:
    void finished();
};

Registration *registrationFor(const QDBusConnection &bus, const QString &service)
{
    // Lives as long as the program: one per connection and service.
    static QHash<QString, Registration *> registrations;
    // The key joins the connection name and the service with a newline.
    const QString key = bus.name() + u'\n' + service;
    Registration *&registration = registrations[key];
    if (!registration) {
        registration = new Registration;
    }
    return registration;
}

QCoro::Task<QString> ownerOf(QDBusConnection bus, QString service, int timeoutMs)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << service;
    QDBusPendingCall call = bus.asyncCall(ask, timeoutMs);
    co_await qCoro(call).waitForFinished();
    // Empty when the name has no owner, or when the call fails or times out.
    co_return call.isError() || call.reply().arguments().isEmpty() ? QString() : call.reply().arguments().constFirst().toString();
}

}

namespace HostRegistry {

QString applicationId()
{
    return QStringLiteral("org.tralvento.Tralvento");
}

QCoro::Task<> registerWith(QDBusConnection bus, QString service, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected()) {
        co_return;
    }
    Registration *registration = registrationFor(bus, service);
    if (registration->busy) {
        // Returns once the running registration ends, without checking the owner again.
        co_await qCoro(registration, &Registration::finished);
        co_return;
    }
    registration->busy = true;
    const int timeoutMs = static_cast<int>(timeout.count());
    QCoro::Task<QString> asking = ownerOf(bus, service, timeoutMs);
    const QString owner = co_await std::move(asking);
    // An empty owner means no portal is running yet; the Register call below may get one started.
    // A restarted portal has a new unique name, so it is told again.
    if (owner.isEmpty() || owner != registration->toldOwner) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, desktopPath, registryInterface, QStringLiteral("Register"));
        call << applicationId() << QVariantMap();
        QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
        co_await qCoro(pending).waitForFinished();
        // Older portals have no registry: nothing to tell them.
        if (pending.isError()) {
            qCDebug(lcHostRegistry, "The portal took no application id: %s", qPrintable(pending.error().name()));
        }
        // The name of whoever answered: a portal the bus started for this call.
        const QString answered = pending.reply().service();
        // A reply from a unique name (starting with ":") identifies the instance that actually
        // answered; otherwise the owner found beforehand is kept. An error reply is recorded the
        // same way, so a portal without the registry is not asked again.
        registration->toldOwner = answered.startsWith(u':') ? answered : owner;
    }
    registration->busy = false;
    // busy is cleared before the signal, so a waiter that resumes and calls again starts a fresh
    // check.
    Q_EMIT registration->finished();
}

}

#include "HostRegistry.moc"
