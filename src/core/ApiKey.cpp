/*
 * Turns a typed key into a header value and hides echoes of a key in server text. masked() chains
 * one alternation per key character into a single pattern, so each position may appear in a
 * different encoding within the same echo.
 */
#include "ApiKey.h"

#include "Text.h"

#include <QRegularExpression>

namespace {

constexpr qsizetype shortestHiddenKey = 8;

// Matches one character of the key in any of the forms a server may echo it.
QString characterPattern(char c)
{
    const auto code = static_cast<unsigned char>(c);
    const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0'));
    // Hex digits in either case; (?i) would also fold the key's own letters.
    QString caseless;
    for (const QChar digit : hex) {
        caseless += digit.isLetter() ? QStringLiteral("[%1%2]").arg(digit.toLower(), digit.toUpper()) : QString(digit);
    }
    QStringList forms {
        QRegularExpression::escape(QString(QLatin1Char(c))),
        QStringLiteral("\\\\u00") + caseless,
        QStringLiteral("%") + caseless,
    };
    if (c == '/' || c == '"' || c == '\\') {
        forms.append(QStringLiteral("\\\\") + QRegularExpression::escape(QString(QLatin1Char(c))));
    }
    return QStringLiteral("(?:") + forms.join(QLatin1Char('|')) + QLatin1Char(')');
}

}

namespace ApiKey {

std::optional<QByteArray> headerValue(const QString &key)
{
    const QString trimmed = Text::trimmed(key);
    for (const QChar c : trimmed) {
        // Only printable ASCII (0x20 to 0x7E) passes, so a tab or line break left inside the key
        // rejects it.
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            return std::nullopt;
        }
    }
    return trimmed.toLatin1();
}

QString masked(const QString &text, const QByteArray &key)
{
    // Text shorter than the key cannot hold an echo, and a key under eight bytes is not masked, so
    // the text comes back unchanged.
    if (key.size() < shortestHiddenKey || text.size() < key.size()) {
        return text;
    }
    QString pattern;
    for (const char c : key) {
        pattern += characterPattern(c);
    }
    const QRegularExpression echo(pattern);
    return QString(text).replace(echo, QStringLiteral("[API key]"));
}

}
