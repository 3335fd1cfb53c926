#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusError>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>

// A desktop portal method that answers through a Request: the call's reply
// names the request, and its Response, which may come before that reply,
// brings the answer. Only the portal may answer: its unique name is looked
// up before the call, the call goes to it, and a Response counts only from
// it, so another program on the bus cannot answer in its place and no
// answer is lost while the name is being learnt.
namespace PortalRequest {

struct Timeouts
{
    // Each method call's reply (the name's lookup, the call itself).
    std::chrono::milliseconds call;
    // The Response, from the call's reply on.
    std::chrono::milliseconds answer;
};

struct Answer
{
    enum class Status {
        // `code` and `results` are the portal's Response.
        answered,
        // The portal is not there or the call failed; `error` says why.
        failed,
        // No Response in time; the request has been closed.
        noAnswer,
    };
    Status status = Status::failed;
    // The portal's response code: 0 granted, 1 cancelled by the user, 2 other.
    uint code = 2;
    QVariantMap results;
    QDBusError error;
    // The portal's unique name, from which alone its sessions' signals count.
    QString portal;
};

// The path a request with `token` answers on, for the caller `uniqueName`.
QString requestPath(const QString &uniqueName, const QString &token);

// Calls `method` of `interface` on the portal `service`'s desktop object,
// with `arguments` and then `options`, to which handle_token `token` is added.
QCoro::Task<Answer> send(QDBusConnection bus, QString service, QString interface, QString method, QVariantList arguments,
    QVariantMap options, QString token, Timeouts timeouts);

}
