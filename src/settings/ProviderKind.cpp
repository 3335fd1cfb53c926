#include "ProviderKind.h"

namespace ProviderKinds {

QList<ProviderKind> all()
{
    return { ProviderKind::apple, ProviderKind::openAICompatible };
}

QString rawValue(ProviderKind kind)
{
    return kind == ProviderKind::apple ? QStringLiteral("apple") : QStringLiteral("openAICompatible");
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
