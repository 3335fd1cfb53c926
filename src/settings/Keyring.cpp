/*
 * Reads and writes one secret per account in a secret store through coroutines, under the
 * application's id as the service. get awaits the store's lookup and decodes the bytes as UTF-8.
 * set starts the clear and, for a non-empty value, the store call before awaiting either. A null
 * store makes both return at once after a debug line.
 */
#include "Keyring.h"

#include "Logging.h"
#include "SecretStore.h"

#include <QStringDecoder>

namespace Keyring {

QString service()
{
    return QStringLiteral("org.tralvento.Tralvento");
}

QCoro::Task<std::optional<QString>> get(SecretStore *store, QString account)
{
    if (!store) {
        qCDebug(lcSecretStore) << "No secret store: nothing read for" << account;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> lookup = store->lookup(service(), account);
    const std::optional<QByteArray> bytes = co_await lookup;
    if (!bytes) {
        co_return std::nullopt;
    }
    // The secret comes back exactly as stored, a leading byte-order mark
    // included.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        qCDebug(lcSecretStore) << "The stored secret for" << account << "is not UTF-8; it reads as none";
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<> set(SecretStore *store, QString value, QString account)
{
    if (!store) {
        qCDebug(lcSecretStore) << "No secret store: nothing kept for" << account;
        co_return;
    }
    // Always delete, then add: an existing item is never updated in place.
    // Both are queued before either is awaited.
    QCoro::Task<bool> cleared = store->clear(service(), account);
    // Stays empty when value is empty, so the account is only cleared.
    std::optional<QCoro::Task<bool>> stored;
    if (!value.isEmpty()) {
        stored.emplace(store->store(service(), account, value.toUtf8()));
    }
    // The clear's result is not checked; only a failed store is logged.
    co_await cleared;
    if (stored && !co_await *stored) {
        qCDebug(lcSecretStore) << "The secret store did not keep the secret for" << account;
    }
}

}
