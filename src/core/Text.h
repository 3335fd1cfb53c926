#pragma once

#include <QByteArrayView>
#include <QString>

// Trimming and user-perceived character (grapheme cluster) helpers.
namespace Text {

enum class CharacterSet {
    // Unicode Zs plus U+0009, no line breaks.
    whitespace,
    // Zs, Zl, Zp, U+0009 to U+000D and U+0085.
    whitespaceAndNewlines,
};

bool contains(CharacterSet set, QChar c);

// Removes characters of the set from both ends only.
QString trimmed(const QString &text, CharacterSet set = CharacterSet::whitespaceAndNewlines);

// True when nothing is left after trimming whitespace and line breaks.
bool isBlank(const QString &text);

// Number of user-perceived characters.
qsizetype characterCount(const QString &text);

// The first `count` user-perceived characters (the whole text when shorter).
QString leftCharacters(const QString &text, qsizetype count);

// The first and last user-perceived character; empty for an empty text.
QString firstCharacter(const QString &text);
QString lastCharacter(const QString &text);

enum class LineFeeds {
    asSpaces,
    kept,
};

// The text made fit to be shown as it is by a terminal or a label: control
// characters (escape sequences start with one), line and paragraph
// separators and bidirectional formatting characters become spaces, and
// unpaired surrogates the replacement character. Line feeds stay only when
// kept.
QString printable(const QString &text, LineFeeds lineFeeds);

// printable() on one line.
QString printableLine(const QString &text);

// printableLine(), cut to the first `limit` user-perceived characters.
QString printableExcerpt(const QString &text, qsizetype limit);

// Protocol text, byte by byte.
// The value of an ASCII hexadecimal digit, or -1.
int hexDigitValue(char c);
// Without the spaces and tabs at either end.
QByteArrayView trimmedBlanks(QByteArrayView text);

}
