#pragma once

#include "HotKeyBackend.h"
#include "PlatformChoice.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QStringList>

#include <chrono>
#include <memory>

using GSettingsBackend = struct _GSettingsBackend;

// The session's shortcut services, for the composition root, which sees no
// D-Bus or GSettings of its own.
namespace LinuxHotKeys {

// Where the services are asked; tests name stand-ins on a bus of their own.
struct Services
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString portal;
    QString kglobalaccel;
    // gsd-media-keys, whose running tells that GNOME's custom keybindings work.
    QString gnomeMediaKeys;
    // Where those keybindings are written: null for the desktop's own.
    GSettingsBackend *gnomeSettings = nullptr;

    static Services session();
};

// Asks the bus what it offers, without blocking.
QCoro::Task<PlatformChoice::ShortcutOffer> probe(Services services);

// The backend for `service` (not x11Grab). `triggerCommand` is the program
// and arguments a desktop keybinding runs for the shortcut.
std::unique_ptr<HotKeyBackend> make(PlatformChoice::HotKeyService service, const QStringList &triggerCommand, const Services &services);

// The Wayland session's shortcut service, chosen once the probe has
// answered; registrations made before wait for it. Where a service refuses,
// or cannot bind within `answerLimit`, the next one the session offers takes
// over (PlatformChoice::hotKeyServices). A service that appears later while
// nothing is bound, or the one in use coming back after a restart, makes it
// learn them afresh and register again.
std::unique_ptr<HotKeyBackend> chosen(const QStringList &triggerCommand, const Services &services, std::chrono::milliseconds answerLimit);

}
