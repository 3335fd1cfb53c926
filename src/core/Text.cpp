/*
 * Unicode-aware text helpers built on QChar categories and QTextBoundaryFinder. Trimming works on
 * UTF-16 units, while counting and cutting go by grapheme cluster. printable() replaces unit for
 * unit, so the length never changes. The byte-level helpers pass straight through to Bytes.
 */
#include "Text.h"

#include "Bytes.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace Text {

bool contains(CharacterSet set, QChar c)
{
    const char16_t u = c.unicode();
    // Tab is tested by code point because its category is control, not Zs.
    if (c.category() == QChar::Separator_Space || u == 0x0009) {
        return true;
    }
    if (set == CharacterSet::whitespace) {
        return false;
    }
    // 0x000A to 0x000D are LF, VT, FF and CR; 0x0085 is NEL.
    return c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph || (u >= 0x000A && u <= 0x000D)
        || u == 0x0085;
}

QString trimmed(const QString &text, CharacterSet set)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && contains(set, text.at(begin))) {
        ++begin;
    }
    while (end > begin && contains(set, text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (!contains(CharacterSet::whitespaceAndNewlines, c)) {
            return false;
        }
    }
    return true;
}

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary after the start closes one cluster. For "e" plus a combining accent, which is
    // two UTF-16 units, the finder stops once, so the count is 1.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString leftCharacters(const QString &text, qsizetype count)
{
    if (count <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    // If the boundaries run out before `count`, the whole text is returned, so 5 characters of
    // "abc" gives "abc".
    for (qsizetype i = 0; i < count; ++i) {
        position = finder.toNextBoundary();
        if (position == -1) {
            return text;
        }
    }
    return text.left(position);
}

namespace {

bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// What takes the place of the character at `i`, or nothing when it stays.
std::optional<QChar> printableReplacement(const QString &text, qsizetype i, LineFeeds lineFeeds)
{
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    if ((u >= 0x20 && u < 0x7F) || (u == u'\n' && lineFeeds == LineFeeds::kept)) {
        return std::nullopt;
    }
    // A surrogate pair stays only when both halves are present. A lone half becomes U+FFFD, which
    // is still one unit.
    if (c.isHighSurrogate()) {
        if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            return std::nullopt;
        }
        return QChar(QChar::ReplacementCharacter);
    }
    if (c.isLowSurrogate()) {
        if (i > 0 && text.at(i - 1).isHighSurrogate()) {
            return std::nullopt;
        }
        return QChar(QChar::ReplacementCharacter);
    }
    const QChar::Category category = c.category();
    if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
        || isBidiControl(u)) {
        return QChar(u' ');
    }
    return std::nullopt;
}

}

QString printable(const QString &text, LineFeeds lineFeeds)
{
    QString shown = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const auto replacement = printableReplacement(text, i, lineFeeds)) {
            // Each replacement takes exactly one unit, so indices into text and shown stay
            // aligned.
            shown[i] = *replacement;
        }
    }
    return shown;
}

QString printableLine(const QString &text)
{
    return printable(text, LineFeeds::asSpaces);
}

int hexDigitValue(char c)
{
    return Bytes::hexDigitValue(c);
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    return Bytes::trimmedBlanks(text);
}

QString printableExcerpt(const QString &text, qsizetype limit)
{
    // Grapheme boundaries cost more than the scan: cut a generous prefix
    // first, so a long text is not measured whole.
    const qsizetype roughLimit = limit * 8 + 16;
    const QString prefix = text.size() > roughLimit ? text.left(roughLimit) : text;
    return leftCharacters(printableLine(prefix), limit);
}

QString firstCharacter(const QString &text)
{
    return leftCharacters(text, 1);
}

QString lastCharacter(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Stepping back one boundary from the end keeps a multi-unit cluster, such as a surrogate
    // pair, whole.
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return text.mid(start);
}

}
