#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class SecretStore;

// One secret text per account name in the desktop's secret store, under this
// application's id as the service. A failed read is an absent secret. Without
// a secret store (`store` null) every read is absent and every write does
// nothing; there is never a fallback to a plain file. The store answers
// off the main thread; calls are carried out in the order they are made, so
// a read sees every write made before it.
namespace Keyring {
QString service();

// The stored secret, or nullopt when there is none, the store fails or the
// stored bytes are not valid UTF-8.
QCoro::Task<std::optional<QString>> get(SecretStore *store, QString account);

// Deletes every item for the account, then, unless `value` is empty, adds
// one holding its UTF-8 bytes. Both steps are queued at once, so nothing
// comes between them; the caller need not wait for the task, which
// completes when the write is done.
QCoro::Task<> set(SecretStore *store, QString value, QString account);
}
