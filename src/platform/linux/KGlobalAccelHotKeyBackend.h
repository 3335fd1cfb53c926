#pragma once

#include "HotKeyBackend.h"

#include <QDBusConnection>
#include <QHash>

class QDBusServiceWatcher;

// Global shortcuts through KDE's kglobalaccel on the session bus: the
// program is a component, each name an action of it whose key is set with
// setShortcut and read back, the key counting only once the action holds
// it; presses come as the component's globalShortcutPressed.
// Answers come later: registerHotKey() is true while waiting, and
// registrationFinished() tells. kglobalaccel going away drops them all.
class KGlobalAccelHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    // `service` is kglobalaccel's bus name; tests pass a stand-in's.
    explicit KGlobalAccelHotKeyBackend(const QDBusConnection &connection = QDBusConnection::sessionBus(),
        const QString &service = defaultService(), QObject *parent = nullptr);
    ~KGlobalAccelHotKeyBackend() override;

    static QString defaultService();
    static QString componentName();

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    // Presses are no longer delivered; kglobalaccel keeps the keys, as for
    // any application that is not running.
    void unregisterAll() override;
    void forgetHotKey(const QString &name) override;
    bool isWaiting(const QString &name) const override { return m_actions.value(name).waiting; }
    QString problem() const override { return m_problem; }

private Q_SLOTS:
    void onPressed(const QString &component, const QString &action, qlonglong timestamp);

private:
    struct Action
    {
        int key = 0;
        bool waiting = false;
        bool bound = false;
    };

    QStringList actionId(const QString &name) const;
    // Ends the wait for `name` asked with `key`, refused for `problem`
    // unless it is empty.
    void finish(const QString &name, int key, const QString &problem);
    void listenToComponent();
    void serviceGone();

    QDBusConnection m_connection;
    QString m_service;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_componentPath;
    QHash<QString, Action> m_actions;
    QString m_problem;
};
