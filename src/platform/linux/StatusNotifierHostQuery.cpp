/*
 * Asks the session bus's StatusNotifierWatcher, through the standard Properties.Get call, for its
 * IsStatusNotifierHostRegistered property and hands the answer to the callback once the reply
 * arrives. Each pending call and its callback are children of m_calls, so destroying the query
 * drops any call still unanswered.
 */
#include "StatusNotifierHostQuery.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

void StatusNotifierHostQuery::ask(std::function<void(bool hostRegistered)> answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    // The bus does not start a watcher just to answer this call; when none runs, the reply is an
    // error, which reads as false below.
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), &m_calls);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, &m_calls, [answer = std::move(answer)](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusMessage reply = finished->reply();
            // Get wraps the property in a variant; an error reply or a reply with no arguments
            // counts as no host.
            const bool registered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
            answer(registered);
        });
}
