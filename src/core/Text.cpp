#include "Text.h"

#include <QTextBoundaryFinder>

namespace Text {

bool contains(CharacterSet set, QChar c)
{
    const char16_t u = c.unicode();
    if (c.category() == QChar::Separator_Space || u == 0x0009) {
        return true;
    }
    if (set == CharacterSet::whitespace) {
        return false;
    }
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
    for (qsizetype i = 0; i < count; ++i) {
        position = finder.toNextBoundary();
        if (position == -1) {
            return text;
        }
    }
    return text.left(position);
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
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return text.mid(start);
}

}
