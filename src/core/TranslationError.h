#pragma once

#include <QString>

// The failures the translation core raises; each carries its user-facing text.
class TranslationError
{
public:
    enum class Case {
        localModelUnavailable,
        http,
        emptyInput,
        badEndpoint,
        emptyResponse,
        blocked,
    };

    static TranslationError localModelUnavailable(const QString &message);
    static TranslationError http(int statusCode, const QString &body);
    static TranslationError emptyInput();
    static TranslationError badEndpoint();
    static TranslationError emptyResponse();
    static TranslationError blocked();

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    // The carried text: the availability message or the body excerpt.
    QString text() const { return m_text; }

    QString errorDescription() const;

    friend bool operator==(const TranslationError &, const TranslationError &) = default;

private:
    explicit TranslationError(Case errorCase, int statusCode = 0, const QString &text = {});

    Case m_case;
    int m_statusCode;
    QString m_text;
};
