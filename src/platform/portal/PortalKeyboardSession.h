#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// How long the portal may take.
struct PortalTimeouts
{
    // A method call's reply.
    std::chrono::milliseconds call { 5000 };
    // A request's answer where no one is asked.
    std::chrono::milliseconds answer { 10000 };
    // The answer to Start, which may wait for the user.
    std::chrono::milliseconds userAnswer { 60000 };
    // From a new session's first key to the next.
    std::chrono::milliseconds settle { 150 };
};

// A session of the RemoteDesktop desktop portal with the keyboard only,
// through which we post keys on Wayland. Started when first needed and kept
// until the desktop closes it; where the portal can persist the grant, the
// restore token is handed to `storeRestoreToken` so the user is asked once.
// A kept token the portal refuses is dropped and the user asked again, once.
// Every wait is asynchronous and bounded. Main thread only.
class PortalKeyboardSession : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        started,
        // The user turned the request down.
        declined,
        // No portal offers RemoteDesktop here, or it refused the session.
        unavailable,
        // The portal did not answer in time.
        noAnswer,
    };

    using Timeouts = PortalTimeouts;

    static constexpr const char *desktopService = "org.freedesktop.portal.Desktop";

    // The desktop's portal on the session bus.
    PortalKeyboardSession();
    explicit PortalKeyboardSession(
        QDBusConnection bus, QString service = QString::fromLatin1(desktopService), Timeouts timeouts = {}, QObject *parent = nullptr);
    ~PortalKeyboardSession() override;

    // Where the grant's restore token is kept between runs; never logged.
    std::function<QString()> loadRestoreToken;
    std::function<void(const QString &)> storeRestoreToken;

    // Started at once when a session is running; calls made while a start
    // is under way share its outcome.
    QCoro::Task<Outcome> start();
    bool isStarted() const { return !m_sessionHandle.isEmpty(); }

    // Asks, without waiting, whether a portal offers RemoteDesktop here; the
    // answer is kept for isOffered().
    void probe();
    // False until a probe or a start found the portal.
    bool isOffered() const { return m_version > 0; }
    // Ends once the probe under way has its answer (at once without one).
    QCoro::Task<> probed();

    // Some desktops drop the first keys of a new session: a Shift pressed
    // and released, once a session, then a moment. Sent to whatever has the
    // focus, so only while our own window has it.
    QCoro::Task<> sendThrowawayKey();

    // Posts one key transition by keysym; ignored without a session. Each
    // goes once the portal has answered the one before: the portal serves
    // every call on a thread of its own, so keys sent together can reach the
    // desktop in another order (Ctrl+V typed as "v").
    void notifyKeysym(int keysym, bool pressed);
    // Ends once every posted key has been answered, or after `limit`: a
    // program that quits earlier can leave a key held down on the desktop.
    QCoro::Task<> keysSent(std::chrono::milliseconds limit);

Q_SIGNALS:
    // The desktop ended the running session.
    void closed();
    void keysDrained();
    void startFinished(PortalKeyboardSession::Outcome outcome);
    void probeAnswered();

private Q_SLOTS:
    void handleSessionClosed();

private:
    struct Answer
    {
        uint code = 2;
        QVariantMap results;
        // The portal's unique name.
        QString portal;
    };
    // With `offerToken`, the kept grant goes along where the portal can
    // persist; `tokenSent` says whether one did.
    QCoro::Task<Outcome> startSession(bool offerToken, bool *tokenSent);
    // Calls `method` as a Request and waits for its Response; nullopt when
    // the call failed (`callFailed` set) or no answer came in time.
    QCoro::Task<std::optional<Answer>> request(
        QString method, QVariantList leading, QVariantMap options, std::chrono::milliseconds timeout, bool *callFailed);
    QCoro::Task<uint> portalVersion();
    void forgetSession();
    void sendNextKey();

    QDBusConnection m_bus;
    QString m_service;
    Timeouts m_timeouts;
    QString m_sessionHandle;
    // The portal's unique name, from which alone the session's Closed counts.
    QString m_portal;
    bool m_starting = false;
    uint m_version = 0;
    bool m_probing = false;
    int m_nextToken = 0;
    QList<std::pair<int, bool>> m_keyQueue;
    bool m_keyInFlight = false;
    bool m_throwawaySent = false;
};
