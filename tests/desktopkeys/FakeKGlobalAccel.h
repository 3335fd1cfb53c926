#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

// kglobalaccel's interface on a connection of its own: takes keys unless
// they are marked taken, and presses them on request.
class FakeKGlobalAccel : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")

public:
    static QString serviceName() { return QStringLiteral("org.tralvento.test.KGlobalAccel"); }

    FakeKGlobalAccel();
    ~FakeKGlobalAccel() override;

    bool isRegistered() const { return m_registered; }
    // Leaves the bus, as kglobalaccel does when KWin goes.
    void quit();
    void press(const QString &component, const QString &action);

    // Calls in order, each with its arguments joined: "doRegister tralvento,translate-selection,...".
    QStringList calls;
    QList<int> takenKeys;
    // Where set, setShortcut answers with the keys asked but the action
    // holds these, as kglobalaccel has been seen to do.
    std::optional<QList<int>> bindsInstead;

public Q_SLOTS:
    void doRegister(const QStringList &actionId);
    QList<int> setShortcut(const QStringList &actionId, const QList<int> &keys, uint flags);
    QList<int> shortcut(const QStringList &actionId);
    // Who holds `key`: another program's action for the taken keys.
    QStringList action(int key);
    QDBusObjectPath getComponent(const QString &componentUnique);
    bool unregister(const QString &componentUnique, const QString &shortcutUnique);

private:
    QDBusConnection m_connection;
    // Keys each action holds, by its id joined.
    QHash<QString, QList<int>> m_bound;
    bool m_registered = false;
};
