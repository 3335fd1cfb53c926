/*
 * Finds the unique bus name that owns the portal service, starting the service if it is not
 * running, then sends the method to that name and waits for its Request's Response. A
 * PortalResponse listens before the call is sent, on the path predicted from our own unique name
 * and the token. It accepts signals from the owner alone and keeps the first answer. If the reply
 * names another path and nothing has come yet, the listener moves there. The lookup and the call
 * are bounded by `call`, and the Response by `answer`. A request left unanswered is closed.
 */
#include "PortalRequest.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>

namespace {

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString busService = QStringLiteral("org.freedesktop.DBus");

struct Owner
{
    QString name;
    QDBusError error;
};

// Calls a method of the bus daemon itself and yields its reply message, error replies included, so
// the caller tells failures apart by the error name.
QCoro::Task<QDBusMessage> askBus(QDBusConnection bus, QString method, QVariantList arguments, std::chrono::milliseconds timeout)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busService, QStringLiteral("/org/freedesktop/DBus"), busService, method);
    message.setArguments(arguments);
    QDBusPendingCall call = bus.asyncCall(message, static_cast<int>(timeout.count()));
    co_await qCoro(call).waitForFinished();
    co_return call.reply();
}

// The connection that owns `service`, which the bus starts if it is not
// running, as it would for a call to it.
QCoro::Task<Owner> ownerOf(QDBusConnection bus, QString service, std::chrono::milliseconds timeout)
{
    // A unique name (":1.42") already is its own owner, so the bus is not asked.
    if (service.startsWith(u':')) {
        co_return Owner { service, {} };
    }
    QCoro::Task<QDBusMessage> asking = askBus(bus, QStringLiteral("GetNameOwner"), { service }, timeout);
    QDBusMessage reply = co_await std::move(asking);
    // NameHasNoOwner means nothing holds the name yet: StartServiceByName with flags 0 asks the
    // bus to launch it, and the owner is then looked up once more; any other error falls through
    // to the check below.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        QCoro::Task<QDBusMessage> starting = askBus(bus, QStringLiteral("StartServiceByName"), { service, 0u }, timeout);
        const QDBusMessage started = co_await std::move(starting);
        if (started.type() == QDBusMessage::ErrorMessage) {
            co_return Owner { {}, QDBusError(started) };
        }
        QCoro::Task<QDBusMessage> askingAgain = askBus(bus, QStringLiteral("GetNameOwner"), { service }, timeout);
        reply = co_await std::move(askingAgain);
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        co_return Owner { {}, QDBusError(reply) };
    }
    // A reply that names no owner is turned into a Failed error, so callers only ever see a
    // non-empty name or an error.
    const QString owner = reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    if (owner.isEmpty()) {
        co_return Owner { {}, QDBusError(QDBusError::Failed, QStringLiteral("The bus named no owner of %1").arg(service)) };
    }
    co_return Owner { owner, {} };
}

}

// Keeps a Request's Response, which may come before the call's reply has
// been handled.
class PortalResponse : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Only the first Response is kept; take() ignores any later one, so `answered` fires at most
    // once.
    std::optional<std::pair<uint, QVariantMap>> received;

    // Listens on `path` to `sender` alone, or stops.
    void listen(QDBusConnection &bus, const QString &sender, const QString &path, bool on)
    {
        // The match names the sender, so a Response on the same path from any other connection is
        // not delivered to take().
        if (on) {
            bus.connect(sender, path, requestInterface, QStringLiteral("Response"), this, SLOT(take(uint, QVariantMap)));
        } else {
            bus.disconnect(sender, path, requestInterface, QStringLiteral("Response"), this, SLOT(take(uint, QVariantMap)));
        }
    }

Q_SIGNALS:
    void answered();

private Q_SLOTS:
    void take(uint code, const QVariantMap &results)
    {
        if (!received) {
            received.emplace(code, results);
            Q_EMIT answered();
        }
    }
};

namespace PortalRequest {

// The portal names a request after the caller's unique name without its leading ':' and with dots
// as underscores. For example, ":1.42" and token "t3" give
// "/org/freedesktop/portal/desktop/request/1_42/t3".
QString requestPath(const QString &uniqueName, const QString &token)
{
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    sender.replace(u'.', u'_');
    return desktopPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QCoro::Task<Answer> send(QDBusConnection bus, QString service, QString interface, QString method, QVariantList arguments,
    QVariantMap options, QString token, Timeouts timeouts)
{
    Answer answer;
    QCoro::Task<Owner> resolving = ownerOf(bus, service, timeouts.call);
    const Owner owner = co_await std::move(resolving);
    if (owner.name.isEmpty()) {
        answer.error = owner.error;
        co_return answer;
    }
    answer.portal = owner.name;

    // Any handle_token the caller put in `options` is overwritten, so the predicted path always
    // matches `token`.
    options.insert(QStringLiteral("handle_token"), token);
    // Built from our own connection's name, not the portal's, because the request path belongs to
    // the caller.
    QString path = requestPath(bus.baseService(), token);
    // Listening before the call: the Response may come before its reply.
    const auto response = std::make_unique<PortalResponse>();
    response->listen(bus, answer.portal, path, true);

    QDBusMessage message = QDBusMessage::createMethodCall(answer.portal, desktopPath, interface, method);
    // The options map always goes last, after the method's own arguments.
    arguments.append(options);
    message.setArguments(arguments);
    QDBusPendingCall call = bus.asyncCall(message, static_cast<int>(timeouts.call.count()));
    co_await qCoro(call).waitForFinished();
    // A failed call leaves the status at failed, and the listener is removed before returning.
    if (call.isError()) {
        response->listen(bus, answer.portal, path, false);
        answer.error = call.error();
        co_return answer;
    }
    // Portals older than the handle_token convention answer on a path of
    // their own choosing.
    const QList<QVariant> replied = call.reply().arguments();
    const QString handle = replied.isEmpty() ? QString() : replied.constFirst().value<QDBusObjectPath>().path();
    // The listener is moved only while no Response has arrived; one that already came on the
    // predicted path is kept.
    if (!handle.isEmpty() && handle != path && !response->received) {
        response->listen(bus, answer.portal, path, false);
        path = handle;
        response->listen(bus, answer.portal, path, true);
    }

    if (!response->received) {
        // The `answer` limit counts from the reply, not from the start of the lookup.
        auto answering = qCoro(response.get(), &PortalResponse::answered, timeouts.answer);
        co_await std::move(answering);
    }
    // Listening stops on every path out from here, before the PortalResponse is destroyed at the
    // end of the coroutine.
    response->listen(bus, answer.portal, path, false);
    if (!response->received) {
        answer.status = Answer::Status::noAnswer;
        // Close is sent without waiting for a reply, so the portal can drop the request it may
        // still be holding.
        bus.send(QDBusMessage::createMethodCall(answer.portal, path, requestInterface, QStringLiteral("Close")));
        co_return answer;
    }
    answer.status = Answer::Status::answered;
    answer.code = response->received->first;
    answer.results = response->received->second;
    co_return answer;
}

}

#include "PortalRequest.moc"
