#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>

class FakePortal;

// The session object a client closes.
class FakePortalSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    explicit FakePortalSession(FakePortal *portal) : m_portal(portal) { }

public Q_SLOTS:
    void Close();

private:
    FakePortal *m_portal;
};

// The host registry a portal from 1.19 on has beside its portals.
class FakeHostRegistry : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")

public:
    explicit FakeHostRegistry(FakePortal *portal);

public Q_SLOTS:
    void Register(const QString &appId, const QVariantMap &options);

private:
    FakePortal *m_portal;
};

// A RemoteDesktop portal that answers each request as scripted and records
// what it was asked.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)

public:
    enum class Answer { grant, cancel, fail, silent, grantWithoutKeyboard };

    // Registers `service` on a connection of its own; with `hostRegistry`,
    // the portal has org.freedesktop.host.portal.Registry too.
    explicit FakePortal(const QString &service, uint version, bool hostRegistry = false);
    ~FakePortal() override;

    uint version() const { return m_version; }
    uint availableDeviceTypes() const { return 7; }

    Answer createAnswer = Answer::grant;
    Answer selectAnswer = Answer::grant;
    Answer startAnswer = Answer::grant;
    // Another program on the bus declines each request on its path first;
    // the portal answers a moment later.
    bool spoofedDecline = false;

    struct Key
    {
        int keysym = 0;
        uint state = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    // SelectDevices with one of these restore tokens is refused: with
    // response 2, or with an error reply where `tokenRefusedWithError`.
    QStringList refusedTokens;
    bool tokenRefusedWithError = false;
    QList<QVariantMap> selectOptions;
    // Register (with the id) and CreateSession, in the order called.
    QStringList calls;
    int sessionsCreated = 0;
    int sessionsClosedByClient = 0;
    QList<Key> keys;
    QString lastSession;
    // Each key is answered this much later. The real portal serves every
    // call on a thread of its own, so keys sent while one is unanswered can
    // reach the desktop in any order.
    std::chrono::milliseconds keyAnswerDelay { 0 };
    int mostKeysUnanswered = 0;
    // Presses of this keysym are answered with an error and not recorded.
    int refusedKeysym = 0;

    // The desktop ends the session.
    void closeSession();
    // Another program on the bus sends the session's Closed.
    void spoofCloseSession();

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options);
    QDBusObjectPath SelectDevices(const QDBusObjectPath &session, const QVariantMap &options);
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &parentWindow, const QVariantMap &options);
    void NotifyKeyboardKeysym(const QDBusObjectPath &session, const QVariantMap &options, int keysym, uint state);

private:
    QDBusObjectPath answer(const QVariantMap &options, Answer how, const QVariantMap &results);

    QDBusConnection m_bus;
    QDBusConnection m_spoofer;
    QString m_service;
    uint m_version;
    FakePortalSession m_sessionObject { this };
    int m_keysUnanswered = 0;
};
