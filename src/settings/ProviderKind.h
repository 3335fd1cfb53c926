#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// In a meta-object namespace so that properties of this type reach QML with
// their case names.
namespace Providers {
Q_NAMESPACE

// Which model translates: the local model service, or an OpenAI-compatible
// chat-completions endpoint. Stored as its raw value.
enum class ProviderKind {
    localModel,
    openAICompatible,
};
Q_ENUM_NS(ProviderKind)

}

using Providers::ProviderKind;

namespace ProviderKinds {
QList<ProviderKind> all();
QString rawValue(ProviderKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<ProviderKind> fromRawValue(const QString &rawValue);
}
