#pragma once

#include "SecretStore.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <coroutine>

// An in-memory secret store. Keeps every item as added, so a second item for
// the same (service, account) shows up; records each call. A call takes
// effect when it is made, in call order like the real store; its answer
// comes at once, or when released while answers are held.
class FakeSecretStore : public SecretStore
{
public:
    struct Item
    {
        QString service;
        QString account;
        QByteArray secret;
    };

    FakeSecretStore() = default;
    FakeSecretStore(const FakeSecretStore &) = delete;
    FakeSecretStore &operator=(const FakeSecretStore &) = delete;

    QCoro::Task<std::optional<QByteArray>> lookup(QString service, QString account) override;
    QCoro::Task<bool> clear(QString service, QString account) override;
    QCoro::Task<bool> store(QString service, QString account, QByteArray secret) override;

    // The secrets held for (service, account), oldest first.
    QList<QByteArray> secrets(const QString &service, const QString &account) const;

    // Gives the answers held so far, in call order.
    void releaseAnswers();
    int heldAnswers() const { return int(m_held.size()); }

    QList<Item> items;
    // False: every call fails as with an unreachable store.
    bool reachable = true;
    // True: answers wait for releaseAnswers(), as with a slow store.
    bool holdAnswers = false;
    // Every call in order: "lookup <account>", "clear <account>", "store <account>".
    QStringList calls;

private:
    struct Answer
    {
        FakeSecretStore *store;
        bool await_ready() const noexcept { return !store->holdAnswers; }
        void await_suspend(std::coroutine_handle<> handle) { store->m_held.append(handle); }
        void await_resume() const noexcept { }
    };
    Answer answer() { return Answer { this }; }

    QList<std::coroutine_handle<>> m_held;
};
