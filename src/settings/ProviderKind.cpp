#include "ProviderKind.h"

namespace ProviderKinds {

QList<ProviderKind> all()
{
    return { ProviderKind::localModel, ProviderKind::openAICompatible };
}

QString rawValue(ProviderKind kind)
{
    // Settings files name the local model "apple", the value the first
    // releases wrote; it stays so that those files keep their provider.
    return kind == ProviderKind::localModel ? QStringLiteral("apple") : QStringLiteral("openAICompatible");
}

std::optional<ProviderKind> fromRawValue(const QString &value)
{
    for (const ProviderKind kind : all()) {
        if (rawValue(kind) == value) {
            return kind;
        }
    }
    return std::nullopt;
}

}
