#pragma once

#include "SecretStore.h"

#include <QList>
#include <QPair>
#include <QStringList>

// An in-memory secret store. Keeps every item as added, so a second item for
// the same (service, account) shows up; records each call.
class FakeSecretStore : public SecretStore
{
public:
    struct Item
    {
        QString service;
        QString account;
        QByteArray secret;
    };

    std::optional<QByteArray> lookup(const QString &service, const QString &account) override;
    bool clear(const QString &service, const QString &account) override;
    bool store(const QString &service, const QString &account, const QByteArray &secret) override;

    // The secrets held for (service, account), oldest first.
    QList<QByteArray> secrets(const QString &service, const QString &account) const;

    QList<Item> items;
    // False: every call fails as with an unreachable store.
    bool reachable = true;
    // Every call in order: "lookup <account>", "clear <account>", "store <account>".
    QStringList calls;
};
