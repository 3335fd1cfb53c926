#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The desktop's secret store (the Secret Service on Linux). Items are keyed
// by (service, account) and hold raw bytes. Calls are carried out off the
// main thread, one after another in the order they were made (a call made
// right after another is never overtaken by a third), and are bounded in
// time: a store that is absent, locked or stalled reads as empty and refuses
// writes instead of waiting for ever. Main thread only.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The bytes of one item for (service, account); nullopt when there is
    // none or the store cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> lookup(QString service, QString account) = 0;

    // Deletes every item for (service, account). False when the store
    // refused or could not be reached; finding nothing to delete is success.
    virtual QCoro::Task<bool> clear(QString service, QString account) = 0;

    // Adds an item for (service, account) holding `secret`. False when the
    // store refused or could not be reached.
    virtual QCoro::Task<bool> store(QString service, QString account, QByteArray secret) = 0;
};
