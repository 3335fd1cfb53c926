#pragma once

#include "PlatformChoice.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>

class FallbackHotKeyBackend;
class QDBusConnection;
class QDBusServiceWatcher;
class QTimer;

// Watches the bus names of the session's shortcut services. When one
// appears while no shortcut is bound (a portal or kglobalaccel started after
// us), or the one in use comes back after a restart (which took its
// bindings along), `chooseAgain` learns the services afresh, which restores
// what the user asked for. Waits `settle` after the name appears, for the
// service to be ready, and while a registration is still under way.
class HotKeyServiceWatcher : public QObject
{
    Q_OBJECT

public:
    struct Names
    {
        QString portal;
        QString kglobalaccel;
        QString gnomeMediaKeys;
    };

    HotKeyServiceWatcher(FallbackHotKeyBackend *backend, const QDBusConnection &bus, const Names &names,
        std::function<PlatformChoice::HotKeyService()> inUse, std::function<void()> chooseAgain, std::chrono::milliseconds settle);

private:
    void ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void settled();
    QString nameOf(PlatformChoice::HotKeyService service) const;

    FallbackHotKeyBackend *m_backend;
    Names m_names;
    std::function<PlatformChoice::HotKeyService()> m_inUse;
    std::function<void()> m_chooseAgain;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer *m_settle = nullptr;
    // The service in use went away: its return brings the bindings back.
    bool m_inUseLost = false;
};
