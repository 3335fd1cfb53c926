#pragma once

#include "PortalShortcut.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>

// The GlobalShortcuts portal on a connection of its own, answering as the
// portals we know do: KDE's 1 binds what CreateSession brings and answers
// BindShortcuts with nothing; newer ones bind with BindShortcuts.
class FakeGlobalShortcutsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    enum class Behaviour {
        kde,
        bindShortcuts,
        // Every request answered with response 1 (the user said no).
        decline,
        // Requests get their handle, never a response.
        silent,
        // Sessions open, but no shortcut is ever bound.
        bindsNothing,
    };

    static QString serviceName() { return QStringLiteral("org.tralvento.test.Portal"); }

    explicit FakeGlobalShortcutsPortal(Behaviour behaviour);
    ~FakeGlobalShortcutsPortal() override;

    bool isRegistered() const { return m_registered; }
    uint version() const { return 1; }

    // Method names in the order called: CreateSession, BindShortcuts, Close.
    QStringList calls;
    // The shortcuts the last call brought (CreateSession's option or
    // BindShortcuts' argument).
    QList<PortalShortcut> lastShortcuts;
    QString sessionPath;
    // The Response goes before the call's reply instead of after it.
    bool answerBeforeReply = false;
    // Another program on the bus declines each request on its path first.
    bool spoofedDecline = false;

    void activate(const QString &shortcut, const QString &session = {});
    void closeSession();
    // Another program on the bus sends the session's Closed.
    void spoofCloseSession();
    void close() { calls.append(QStringLiteral("Close")); }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options);
    QDBusObjectPath BindShortcuts(
        const QDBusObjectPath &session, const QList<PortalShortcut> &shortcuts, const QString &parentWindow, const QVariantMap &options);

private:
    QDBusObjectPath respond(const QVariantMap &options, const QVariantMap &results);
    QVariant described(const QList<PortalShortcut> &shortcuts) const;

    Behaviour m_behaviour;
    QDBusConnection m_connection;
    QDBusConnection m_spoofer;
    QObject *m_session = nullptr;
    bool m_registered = false;
    int m_sessions = 0;
};
