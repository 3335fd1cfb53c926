#pragma once

#include "SecretStore.h"

// The Secret Service through libsecret. Items belong to the schema
// "org.tralvento.Tralvento" with the attributes "service" and "account".
// Every call runs libsecret's asynchronous API on a private main context and
// is cancelled after a few seconds, so a locked keyring's unlock prompt or a
// stalled service cannot block the caller for long. Main thread only.
class LibsecretSecretStore : public SecretStore
{
public:
    std::optional<QByteArray> lookup(const QString &service, const QString &account) override;
    bool clear(const QString &service, const QString &account) override;
    bool store(const QString &service, const QString &account, const QByteArray &secret) override;
};
