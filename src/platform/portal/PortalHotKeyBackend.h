#pragma once

#include "HotKeyBackend.h"
#include "PortalRequest.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QVariantMap>

#include <chrono>
#include <functional>

struct PortalShortcut;

// Global shortcuts through the GlobalShortcuts desktop portal: one session
// for the program's life, one shortcut per name with the combination as its
// preferred trigger. The shortcuts go in CreateSession's options, the only
// place KDE's portal 1 applies them, and in BindShortcuts where the session's
// answer does not have them (newer portals). Answers come later:
// registerHotKey() is true while waiting, and registrationFinished() tells.
class PortalHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    // `service` is the portal's bus name; tests pass a stand-in's.
    explicit PortalHotKeyBackend(const QDBusConnection &connection = QDBusConnection::sessionBus(),
        const QString &service = defaultService(), QObject *parent = nullptr);
    ~PortalHotKeyBackend() override;

    static QString defaultService();
    static QString objectPath();
    static QString interfaceName();

    // kglobalaccel's bus name, where KDE's portal binds the keys: a key the
    // portal says it bound counts only if no other program's action holds it
    // there. Empty: the portal's word stands.
    void setKGlobalAccelService(const QString &service) { m_kglobalaccel = service; }

    // How long a request may go unanswered before it counts as refused.
    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    // Presses of the names are no longer delivered; the portal keeps them for
    // the session, having no way to unbind.
    void unregisterAll() override;
    bool isWaiting(const QString &name) const override;
    QString triggerDescription(const QString &name) const override;
    QString problem() const override { return m_problem; }

private Q_SLOTS:
    void onActivated(const QDBusObjectPath &session, const QString &shortcut, qulonglong timestamp, const QVariantMap &options);
    void onSessionClosed(const QVariantMap &details);

private:
    struct Shortcut
    {
        QString trigger;
        // As kglobalaccel writes it.
        int key = 0;
        QString description;
        bool waiting = false;
        bool bound = false;
        // Bound by the portal; waiting for kglobalaccel to say who holds the key.
        bool checking = false;
    };
    enum class SessionState {
        none,
        creating,
        open,
    };

    enum class Attempt {
        first,
        // BindShortcuts bound nothing: the new session is the last try.
        afterBind,
    };

    QList<PortalShortcut> portalShortcuts() const;
    // Once the portal knows who is asking.
    void createSession(Attempt attempt);
    void openSession(Attempt attempt);
    void bindShortcuts();
    void closeSession();
    // Sends a portal call whose answer is a Request's Response, with the
    // handler for that answer.
    void request(const QString &method, const QVariantList &arguments, const QVariantMap &options,
        const std::function<void(const PortalRequest::Answer &)> &handler);
    // Takes in the shortcuts a response lists; true when it listed any.
    bool takeShortcuts(const QVariantMap &results);
    // Finishes the wait for `name` once kglobalaccel has said who holds its key.
    void checkHolder(const QString &name);
    void finishWaiting(const QString &problem);

    QDBusConnection m_connection;
    QString m_service;
    QString m_kglobalaccel;
    std::chrono::milliseconds m_answerTimeout { std::chrono::minutes(2) };
    SessionState m_session = SessionState::none;
    QString m_sessionHandle;
    // The portal's unique name, from which alone the session's Closed counts.
    QString m_portal;
    bool m_listening = false;
    QHash<QString, Shortcut> m_shortcuts;
    QString m_problem;
    quint64 m_nextToken = 0;
};
