#pragma once

#include <QString>

#include <optional>

// One secret text per account name in the desktop's secret store, under this
// application's id as the service. Failures are silent: a failed read is an
// absent secret. Without a secret store every read is absent and every write
// does nothing; there is never a fallback to a plain file.
namespace Keychain {
QString service();

// The stored secret, or nullopt when there is none, the store fails or the
// stored bytes are not valid UTF-8.
std::optional<QString> get(const QString &account);

// Deletes every item for the account, then, unless `value` is empty, adds
// one holding its UTF-8 bytes.
void set(const QString &value, const QString &account);
}
