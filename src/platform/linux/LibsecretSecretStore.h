#pragma once

#include "SecretStore.h"

// The Secret Service through libsecret. Items belong to the schema
// "org.tralvento.Tralvento" with the attributes "service" and "account".
// Every call runs on one thread for the whole process, where libsecret's
// asynchronous API is driven on a private main context and cancelled after
// a few seconds, so a locked keyring's unlock prompt or a stalled service
// delays only the answer, for a bounded time.
class LibsecretSecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> lookup(QString service, QString account) override;
    QCoro::Task<bool> clear(QString service, QString account) override;
    QCoro::Task<bool> store(QString service, QString account, QByteArray secret) override;
};
