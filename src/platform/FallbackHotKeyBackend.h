#pragma once

#include "HotKeyBackend.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

// The desktop's shortcut services tried in turn: registrations go to the
// first, and move on to the next when it refuses, drops them, or leaves one
// unanswered past `answerLimit` (a portal that is offered but cannot bind).
// Which services there are may itself be learnt later: until then every
// registration waits. The last service's answers are final.
class FallbackHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    using Make = std::function<std::unique_ptr<HotKeyBackend>()>;

    FallbackHotKeyBackend(QCoro::Task<QList<Make>> choosing, std::chrono::milliseconds answerLimit, QObject *parent = nullptr);
    ~FallbackHotKeyBackend() override;

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    void unregisterAll() override;
    void forgetHotKey(const QString &name) override;
    bool canRegister() const override;
    bool isWaiting(const QString &name) const override;
    QString triggerDescription(const QString &name) const override;
    QString problem() const override;

    // The service in use; null while they are still being learnt.
    HotKeyBackend *current() const { return m_current.get(); }

    // Learns the services afresh, as when one has appeared or restarted, and
    // registers with them every name asked for and not unregistered since,
    // also those refused or dropped before.
    void chooseAgain(QCoro::Task<QList<Make>> choosing);
    // Whether the services are being learnt or a name waits for an answer.
    bool isBusy() const;
    bool isChoosing() const { return m_choosing; }
    // Whether some name is registered now.
    bool holdsBinding() const { return !m_bound.isEmpty(); }

private:
    void choose(QCoro::Task<QList<Make>> choosing);
    void chosen(QList<Make> makes);
    void signalFinished(const QString &name, bool registered);
    // Drops the service in use for the next one; false when none is left.
    bool moveOn(const QString &why);
    // Moves on and registers there; where no service is left, every wanted
    // name is refused.
    void fallBack(const QString &why);
    // Registers every wanted name with the service in use, moving on while
    // one is refused and another service is left. The caller was told they
    // wait, so answers given at once are signalled too.
    void registerWanted();
    void handleFinished(const QString &name, bool registered);
    void handleOverdue();
    bool isLast() const { return m_makes.isEmpty(); }

    std::chrono::milliseconds m_answerLimit;
    bool m_choosing = true;
    QList<Make> m_makes;
    std::unique_ptr<HotKeyBackend> m_current;
    // What the user asked for, by name, to register again with the next service.
    QHash<QString, QKeyCombination> m_wanted;
    // Every name asked for and not unregistered, and those registered now.
    QHash<QString, QKeyCombination> m_asked;
    QSet<QString> m_bound;
    // Counts the learnings: an answer for an earlier one is stale.
    int m_generation = 0;
    QTimer *m_overdue = nullptr;
};
