/*
 * Builds a TranslationError through one named factory per case, each setting only the fields its
 * case uses, and turns the case into the sentence shown to the user. Only localModelUnavailable
 * and http carry outside text; the other four descriptions are fixed.
 */
#include "TranslationError.h"

TranslationError::TranslationError(Case errorCase, int statusCode, const QString &text)
    : m_case(errorCase), m_statusCode(statusCode), m_text(text)
{
}

TranslationError TranslationError::localModelUnavailable(const QString &message)
{
    // Status 0 here means no HTTP status; the defaulted equality compares all three fields, so two
    // such errors with the same message are equal.
    return TranslationError(Case::localModelUnavailable, 0, message);
}

TranslationError TranslationError::http(int statusCode, const QString &body)
{
    return TranslationError(Case::http, statusCode, body);
}

TranslationError TranslationError::emptyInput()
{
    return TranslationError(Case::emptyInput);
}

TranslationError TranslationError::badEndpoint()
{
    return TranslationError(Case::badEndpoint);
}

TranslationError TranslationError::emptyResponse()
{
    return TranslationError(Case::emptyResponse);
}

TranslationError TranslationError::blocked()
{
    return TranslationError(Case::blocked);
}

QString TranslationError::errorDescription() const
{
    switch (m_case) {
    case Case::localModelUnavailable:
        // The message is shown as given, with nothing added.
        return m_text;
    case Case::http:
        // The status and carried body are joined; for example, http(503, "busy") reads "The AI
        // endpoint returned HTTP 503. busy".
        return QStringLiteral("The AI endpoint returned HTTP ") + QString::number(m_statusCode) + QStringLiteral(". ") + m_text;
    case Case::emptyInput:
        return QStringLiteral("There’s nothing to translate.");
    case Case::badEndpoint:
        return QStringLiteral("The custom endpoint URL isn’t valid. Check Settings › AI Provider.");
    case Case::emptyResponse:
        return QStringLiteral("The model returned an empty answer. Try Regenerate.");
    case Case::blocked:
        return QStringLiteral("The on-device model declined to translate this text. Try rephrasing, or use a different provider.");
    }
    Q_UNREACHABLE();
    return {};
}
