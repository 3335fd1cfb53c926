#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Cuts a streamed body into lines, holding at most one line's bytes: a line
// longer than the limit, finished or not, stops the reader, so a service
// that never ends a line cannot make it grow without bound.
class OllamaLineReader
{
public:
    static constexpr qsizetype maximumLineLength = 1024 * 1024;

    void append(QByteArrayView bytes);

    // The next complete line without its line feed (and carriage return),
    // valid until the next append(); nullopt when no complete line is
    // buffered or the limit was passed.
    std::optional<QByteArrayView> nextLine();

    bool hasCompleteLine();

    // Whatever followed the last line feed, once the body has ended.
    QByteArray rest() const;

    bool isOverLimit() const { return m_overLimit; }

private:
    QByteArray m_buffer;
    // Start of the first line not yet handed out.
    qsizetype m_start = 0;
    // Where the search for the next line feed resumes.
    qsizetype m_scanned = 0;
    // Start of the line not yet finished by a line feed.
    qsizetype m_tail = 0;
    bool m_overLimit = false;
};
