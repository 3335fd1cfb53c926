#include "FakeSecretStore.h"

using namespace Qt::StringLiterals;

std::optional<QByteArray> FakeSecretStore::lookup(const QString &service, const QString &account)
{
    calls.append(u"lookup "_s + account);
    const QList<QByteArray> held = secrets(service, account);
    if (!reachable || held.isEmpty()) {
        return std::nullopt;
    }
    return held.first();
}

bool FakeSecretStore::clear(const QString &service, const QString &account)
{
    calls.append(u"clear "_s + account);
    if (!reachable) {
        return false;
    }
    items.removeIf([&](const Item &item) { return item.service == service && item.account == account; });
    return true;
}

bool FakeSecretStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    calls.append(u"store "_s + account);
    if (!reachable) {
        return false;
    }
    items.append({ service, account, secret });
    return true;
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
