#pragma once

#include "TranslationError.h"

#include <QString>

#include <optional>

// What a provider's stream can end with: one of our own TranslationErrors,
// or an error of the platform (network, timeout, cancellation, on-device
// model) that is shown with the platform's description.
class StreamError
{
public:
    enum class Kind {
        translation,
        cancellation,
        platform,
    };

    StreamError(const TranslationError &error); // NOLINT(google-explicit-constructor)
    static StreamError cancelled();
    static StreamError platform(const QString &description);

    Kind kind() const { return m_kind; }
    bool isCancellation() const { return m_kind == Kind::cancellation; }
    const std::optional<TranslationError> &translationError() const { return m_translationError; }

    // The user-facing text.
    QString description() const;

    friend bool operator==(const StreamError &, const StreamError &) = default;

private:
    StreamError(Kind kind, const QString &description);

    Kind m_kind;
    QString m_description;
    std::optional<TranslationError> m_translationError;
};
