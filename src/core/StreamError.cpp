/*
 * Builds the three kinds of stream error. A translation error keeps its own text, the others carry
 * the given text, and description() prefers the translation error's text when there is one.
 */
#include "StreamError.h"

StreamError::StreamError(const TranslationError &error) : m_kind(Kind::translation), m_translationError(error)
{
}

StreamError::StreamError(Kind kind, const QString &description) : m_kind(kind), m_description(description)
{
}

StreamError StreamError::cancelled()
{
    return StreamError(Kind::cancellation, QStringLiteral("Operation canceled"));
}

StreamError StreamError::platform(const QString &description)
{
    return StreamError(Kind::platform, description);
}

QString StreamError::description() const
{
    return m_translationError ? m_translationError->errorDescription() : m_description;
}
