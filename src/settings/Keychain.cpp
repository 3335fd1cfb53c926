#include "Keychain.h"

#include "Platform.h"
#include "SecretStore.h"

#include <QStringDecoder>

namespace Keychain {

QString service()
{
    return QStringLiteral("org.tralvento.Tralvento");
}

std::optional<QString> get(const QString &account)
{
    SecretStore *store = Platform::services().secretStore;
    if (!store) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = store->lookup(service(), account);
    if (!bytes) {
        return std::nullopt;
    }
    // The secret comes back exactly as stored, a leading byte-order mark
    // included.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void set(const QString &value, const QString &account)
{
    SecretStore *store = Platform::services().secretStore;
    if (!store) {
        return;
    }
    // Always delete, then add: an existing item is never updated in place.
    store->clear(service(), account);
    if (value.isEmpty()) {
        return;
    }
    store->store(service(), account, value.toUtf8());
}

}
