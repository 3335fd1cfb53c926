#pragma once

#include "HotKeyBackend.h"
#include "PlatformChoice.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QStringList>

#include <chrono>
#include <memory>

// The session's shortcut services, for the composition root, which sees no
// D-Bus or GSettings of its own.
namespace LinuxHotKeys {

// Where the services are asked; tests name stand-ins on a bus of their own.
struct Services
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString portal;
    QString kglobalaccel;

    static Services session();
};

// Asks the bus what it offers, without blocking.
QCoro::Task<PlatformChoice::ShortcutOffer> probe(Services services);

// The backend for `service` (not x11Grab). `triggerCommand` is the program
// and arguments a desktop keybinding runs for the shortcut.
std::unique_ptr<HotKeyBackend> make(PlatformChoice::HotKeyService service, const QStringList &triggerCommand, const Services &services);

// The Wayland session's shortcut service, chosen once the probe has
// answered; registrations made before wait for it. Where the portal is
// offered but cannot bind within `answerLimit`, kglobalaccel takes over
// when it is there.
std::unique_ptr<HotKeyBackend> chosen(const QStringList &triggerCommand, const Services &services, std::chrono::milliseconds answerLimit);

}
