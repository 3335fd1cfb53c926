#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The desktop's secret store (the Secret Service on Linux). Items are keyed
// by (service, account) and hold raw bytes. Calls are synchronous but bounded
// in time: a store that is absent, locked or stalled reads as empty and
// refuses writes instead of blocking.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The bytes of one item for (service, account); nullopt when there is
    // none or the store cannot be read.
    virtual std::optional<QByteArray> lookup(const QString &service, const QString &account) = 0;

    // Deletes every item for (service, account). False when the store
    // refused or could not be reached; finding nothing to delete is success.
    virtual bool clear(const QString &service, const QString &account) = 0;

    // Adds an item for (service, account) holding `secret`. False when the
    // store refused or could not be reached.
    virtual bool store(const QString &service, const QString &account, const QByteArray &secret) = 0;
};
