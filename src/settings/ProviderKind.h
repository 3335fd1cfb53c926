#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which model translates: the on-device model, or an OpenAI-compatible
// chat-completions endpoint. Stored as its raw value.
enum class ProviderKind {
    apple,
    openAICompatible,
};

namespace ProviderKinds {
QList<ProviderKind> all();
QString rawValue(ProviderKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<ProviderKind> fromRawValue(const QString &rawValue);
}
