#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <chrono>

// Tells the portal who is asking, where it has the host registry (1.19 and
// later), so that its dialogs and the permissions it keeps name the program.
// The portal takes it once per connection and before anything else it is
// asked, so every portal session awaits register() first.
namespace HostRegistry {

// The desktop file's id.
QString applicationId();

// Registers the program with the portal at `service` on `bus` unless that
// portal has already been told (a restarted one is told again). Ends once it
// has answered, also when it has no registry or does not answer within
// `timeout`; calls made meanwhile wait for the same answer.
QCoro::Task<> registerWith(QDBusConnection bus, QString service, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}
