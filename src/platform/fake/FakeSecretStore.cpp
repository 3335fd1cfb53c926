/*
 * Each operation logs itself, applies its effect to `items` at once, then awaits answer(), which
 * suspends only while holdAnswers is set. The result is therefore fixed at call time, even when
 * the answer comes later.
 */
#include "FakeSecretStore.h"

#include <utility>

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QByteArray>> FakeSecretStore::lookup(QString service, QString account)
{
    calls.append(u"lookup "_s + account);
    const QList<QByteArray> held = secrets(service, account);
    std::optional<QByteArray> result;
    // With several items for the pair, the oldest wins; an unreachable store finds nothing.
    if (reachable && !held.isEmpty()) {
        result = held.first();
    }
    co_await answer();
    co_return result;
}

QCoro::Task<bool> FakeSecretStore::clear(QString service, QString account)
{
    calls.append(u"clear "_s + account);
    const bool done = reachable;
    if (done) {
        items.removeIf([&](const Item &item) { return item.service == service && item.account == account; });
    }
    co_await answer();
    co_return done;
}

QCoro::Task<bool> FakeSecretStore::store(QString service, QString account, QByteArray secret)
{
    calls.append(u"store "_s + account);
    const bool done = reachable;
    if (done) {
        items.append({ service, account, secret });
    }
    co_await answer();
    co_return done;
}

QList<QByteArray> FakeSecretStore::secrets(const QString &service, const QString &account) const
{
    QList<QByteArray> result;
    for (const Item &item : items) {
        if (item.service == service && item.account == account) {
            result.append(item.secret);
        }
    }
    return result;
}

void FakeSecretStore::releaseAnswers()
{
    // The list is emptied before resuming, so a resumed caller that makes another held call waits
    // for the next release rather than being resumed in this loop.
    const QList<std::coroutine_handle<>> held = std::exchange(m_held, {});
    for (const std::coroutine_handle<> handle : held) {
        handle.resume();
    }
}
