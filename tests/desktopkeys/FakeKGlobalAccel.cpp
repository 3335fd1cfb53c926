/*
 * Implements the fake kglobalaccel service on a named connection of its own: each slot first
 * appends a line describing the call to calls. setShortcut decides what is bound from takenKeys
 * and bindsInstead and stores it in m_bound, which shortcut reads back. press sends
 * globalShortcutPressed on the same component path that getComponent hands out.
 */
#include "FakeKGlobalAccel.h"

#include <QDBusMessage>

namespace {

const QString connectionName = QStringLiteral("fake-kglobalaccel");

// Keys as lowercase hex joined by commas: 84 and 255 give "0x54,0xff".
QString joined(const QList<int> &keys)
{
    QStringList words;
    for (const int key : keys) {
        words.append(QStringLiteral("0x%1").arg(key, 0, 16));
    }
    return words.join(u',');
}

}

FakeKGlobalAccel::FakeKGlobalAccel() : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    m_registered = m_connection.registerObject(QStringLiteral("/kglobalaccel"), this, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(serviceName());
}

FakeKGlobalAccel::~FakeKGlobalAccel()
{
    quit();
}

void FakeKGlobalAccel::quit()
{
    // Makes a second quit, or the destructor after quit, do nothing.
    if (!m_connection.isConnected()) {
        return;
    }
    m_connection.unregisterService(serviceName());
    m_connection.unregisterObject(QStringLiteral("/kglobalaccel"));
    QDBusConnection::disconnectFromBus(connectionName);
    // Replacing the member with an unnamed connection leaves isConnected false, which the check
    // above relies on.
    m_connection = QDBusConnection(QString());
}

void FakeKGlobalAccel::press(const QString &component, const QString &action)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/component/") + component,
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"));
    signal << component << action << qlonglong(1234);
    m_connection.send(signal);
}

void FakeKGlobalAccel::doRegister(const QStringList &actionId)
{
    calls.append(QStringLiteral("doRegister ") + actionId.join(u','));
}

QList<int> FakeKGlobalAccel::setShortcut(const QStringList &actionId, const QList<int> &keys, uint flags)
{
    calls.append(QStringLiteral("setShortcut %1 %2 %3").arg(actionId.join(u','), joined(keys)).arg(flags));
    QList<int> given;
    for (const int key : keys) {
        // Taken keys are left out of what is given.
        if (!takenKeys.contains(key)) {
            given.append(key);
        }
    }
    // With bindsInstead set, the action holds those keys while the caller is told every key it
    // asked for; otherwise both are the keys not taken.
    m_bound.insert(actionId.join(u','), bindsInstead.value_or(given));
    return bindsInstead ? keys : given;
}

QList<int> FakeKGlobalAccel::shortcut(const QStringList &actionId)
{
    calls.append(QStringLiteral("shortcut ") + actionId.join(u','));
    // An action never set gives an empty list.
    return m_bound.value(actionId.join(u','));
}

QStringList FakeKGlobalAccel::action(int key)
{
    calls.append(QStringLiteral("action 0x%1").arg(key, 0, 16));
    if (takenKeys.contains(key)) {
        return { QStringLiteral("someone-else"), QStringLiteral("their-action"), QStringLiteral("Someone Else"),
            QStringLiteral("Their action") };
    }
    return {};
}

QDBusObjectPath FakeKGlobalAccel::getComponent(const QString &componentUnique)
{
    calls.append(QStringLiteral("getComponent ") + componentUnique);
    return QDBusObjectPath(QStringLiteral("/component/") + componentUnique);
}

bool FakeKGlobalAccel::unregister(const QString &componentUnique, const QString &shortcutUnique)
{
    calls.append(QStringLiteral("unregister %1,%2").arg(componentUnique, shortcutUnique));
    // Every unregister call is recorded and reported as a success.
    return true;
}
