#pragma once

#include "HotKeyBackend.h"

#include <QHash>
#include <QList>

// A hot key registry in memory. Like the desktop, it refuses a combination
// that is taken (by another program, see takeCombination(), or already
// registered here) and delivers presses synchronously. It can also play a
// desktop that answers later (answersLater, answer()), one that describes
// the keys itself (description) and one that takes none (available).
class FakeHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    struct Registration
    {
        QString name;
        QKeyCombination combination;
    };

    using HotKeyBackend::HotKeyBackend;

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    void unregisterAll() override;
    bool canRegister() const override { return available; }
    bool isWaiting(const QString &name) const override { return m_waiting.contains(name); }
    QString triggerDescription(const QString &name) const override;
    void forgetHotKey(const QString &name) override { forgotten.append(name); }

    bool available = true;
    bool answersLater = false;
    QString description;
    // The names forgetHotKey() was called with, in order.
    QStringList forgotten;

    // The desktop's late answer for a waiting registration; false when none waits.
    bool answer(const QString &name, bool registered);

    // Marks a combination as held by another program.
    void takeCombination(QKeyCombination combination) { m_taken.append(combination); }
    void releaseCombination(QKeyCombination combination) { m_taken.removeAll(combination); }

    // The user presses a combination: its registration's name is activated.
    // False when nothing is registered for it.
    bool press(QKeyCombination combination);

    QList<Registration> registrations() const { return m_registrations; }
    // Calls of registerHotKey(), refused ones included.
    int registerCount() const { return m_registerCount; }

private:
    QList<Registration> m_registrations;
    int m_registerCount = 0;
    QList<QKeyCombination> m_taken;
    QHash<QString, QKeyCombination> m_waiting;
};
