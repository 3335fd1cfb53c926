/*
 * Talks to kglobalaccel over D-Bus for each named shortcut, tracking per name the key asked for,
 * whether an answer is awaited and whether it is bound. registerHotKey() marks the action waiting,
 * sends doRegister, then setShortcut, and reads the shortcut back if that answer names the key.
 * finish() settles the action and emits registrationFinished(). The first binding triggers
 * listenToComponent(), whose globalShortcutPressed presses become activated() only for bound
 * actions. When the service unregisters, serviceGone() drops that subscription and reports each
 * bound or waiting action as failed.
 */
#include "KGlobalAccelHotKeyBackend.h"

#include "ShortcutNotation.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

const QString objectPath = QStringLiteral("/kglobalaccel");
const QString interfaceName = QStringLiteral("org.kde.KGlobalAccel");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString friendlyName = QStringLiteral("Tralvento");
// setShortcut's flags: the keys given are the ones in use, not to be
// replaced by what kglobalaccel remembers.
constexpr uint setPresent = 2;
constexpr uint noAutoloading = 4;
// After this many milliseconds a setShortcut or read-back call ends in an error reply, which
// finish() reports as notAnswered.
constexpr int callTimeoutMs = 10000;

const QString notAnswered = QStringLiteral("KDE’s shortcut service did not answer.");
const QString gone = QStringLiteral("KDE’s shortcut service stopped; set the shortcut again once it runs.");

}

KGlobalAccelHotKeyBackend::KGlobalAccelHotKeyBackend(const QDBusConnection &connection, const QString &service, QObject *parent)
    : HotKeyBackend(parent)
    , m_connection(connection)
    , m_service(service)
    , m_watcher(new QDBusServiceWatcher(service, connection, QDBusServiceWatcher::WatchForUnregistration, this))
{
    // Only the service going away is watched; its return is left to whoever registers again.
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &KGlobalAccelHotKeyBackend::serviceGone);
}

KGlobalAccelHotKeyBackend::~KGlobalAccelHotKeyBackend() = default;

QString KGlobalAccelHotKeyBackend::defaultService()
{
    return QStringLiteral("org.kde.kglobalaccel");
}

QString KGlobalAccelHotKeyBackend::componentName()
{
    return QStringLiteral("tralvento");
}

QStringList KGlobalAccelHotKeyBackend::actionId(const QString &name) const
{
    // kglobalaccel's four-part action id: component, action, then their friendly names; for
    // example, name "show" gives {"tralvento", "show", "Tralvento", "show"}.
    return { componentName(), name, friendlyName, name };
}

// Always returns true, because the outcome arrives later through registrationFinished().
bool KGlobalAccelHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    m_problem.clear();
    const int key = ShortcutNotation::kglobalaccelKey(combination);
    // Inserting with waiting set replaces any earlier entry for the name, so finish() ignores
    // answers to an older request made with another key.
    m_actions.insert(name, Action { key, true, false });
    const QStringList id = actionId(name);
    QDBusMessage doRegister = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("doRegister"));
    doRegister << id;
    // doRegister's reply is not awaited; it goes out on the same connection ahead of setShortcut.
    m_connection.call(doRegister, QDBus::NoBlock);

    QDBusMessage setShortcut = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("setShortcut"));
    setShortcut << id << QVariant::fromValue(QList<int> { key }) << (setPresent | noAutoloading);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(setShortcut, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, key, id](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QList<int>> reply = *finished;
        // An error, or a reply without the key, ends the wait at once as unanswered or as taken.
        if (reply.isError() || !reply.value().contains(key)) {
            finish(name, key, reply.isError() ? notAnswered : keysTakenProblem());
            return;
        }
        // Its answer may name the key while nothing is bound (a key held by
        // another component, or none at all on some versions): what the
        // action holds now decides.
        QDBusMessage readBack = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("shortcut"));
        readBack << id;
        auto *reading = new QDBusPendingCallWatcher(m_connection.asyncCall(readBack, callTimeoutMs), this);
        connect(reading, &QDBusPendingCallWatcher::finished, this, [this, name, key](QDBusPendingCallWatcher *read) {
            read->deleteLater();
            const QDBusPendingReply<QList<int>> bound = *read;
            // The action counts as bound only when the read-back holds the key; an error reads as
            // unanswered.
            finish(name, key, bound.isError() ? notAnswered : bound.value().contains(key) ? QString() : keysTakenProblem());
        });
    });
    return true;
}

void KGlobalAccelHotKeyBackend::finish(const QString &name, int key, const QString &problem)
{
    // m_problem is set only on refusal; registerHotKey() clears it at the start of each
    // registration.
    auto it = m_actions.find(name);
    // Registered again, or unregistered, meanwhile.
    if (it == m_actions.end() || it->key != key || !it->waiting) {
        return;
    }
    it->waiting = false;
    it->bound = problem.isEmpty();
    if (!it->bound) {
        m_problem = problem;
    } else if (m_componentPath.isEmpty()) {
        // Listening starts after a first binding while no path is known; a second request in
        // flight is settled by the reply handler keeping the first path.
        listenToComponent();
    }
    Q_EMIT registrationFinished(name, it->bound);
}

void KGlobalAccelHotKeyBackend::listenToComponent()
{
    QDBusMessage getComponent = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("getComponent"));
    getComponent << componentName();
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(getComponent, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError() || !m_componentPath.isEmpty()) {
            return;
        }
        // The path is kept so that serviceGone() can disconnect the same signal.
        m_componentPath = reply.value().path();
        m_connection.connect(m_service, m_componentPath, componentInterface, QStringLiteral("globalShortcutPressed"), this,
            SLOT(onPressed(QString, QString, qlonglong)));
    });
}

void KGlobalAccelHotKeyBackend::unregisterAll()
{
    // Forgetting the actions is enough: onPressed() emits only for bound actions, so presses stop
    // arriving as activated().
    m_actions.clear();
}

void KGlobalAccelHotKeyBackend::forgetHotKey(const QString &name)
{
    // Removing the action first turns any answer still on its way into a no-op in finish().
    m_actions.remove(name);
    QDBusMessage unregister = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("unregister"));
    unregister << componentName() << name;
    m_connection.call(unregister, QDBus::NoBlock);
}

void KGlobalAccelHotKeyBackend::onPressed(const QString &component, const QString &action, qlonglong timestamp)
{
    Q_UNUSED(timestamp)
    if (component == componentName() && m_actions.value(action).bound) {
        Q_EMIT activated(action);
    }
}

void KGlobalAccelHotKeyBackend::serviceGone()
{
    if (!m_componentPath.isEmpty()) {
        m_connection.disconnect(m_service, m_componentPath, componentInterface, QStringLiteral("globalShortcutPressed"), this,
            SLOT(onPressed(QString, QString, qlonglong)));
        m_componentPath.clear();
    }
    QStringList dropped;
    // Each action stays in m_actions with its key, but neither bound nor waiting, so finish()
    // ignores any late answer.
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        if (it->bound || it->waiting) {
            dropped.append(it.key());
        }
        it->bound = false;
        it->waiting = false;
    }
    if (!dropped.isEmpty()) {
        // Set before the signals, so receivers reading problem() see it.
        m_problem = gone;
    }
    for (const QString &name : std::as_const(dropped)) {
        Q_EMIT registrationFinished(name, false);
    }
}
