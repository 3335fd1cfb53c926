#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Cuts a byte stream that arrives in arbitrary pieces into lines (of server-
// sent events, or of JSON objects one per line). LF, CR
// and CRLF each end a line and are removed; a CR at the end of one piece
// followed by an LF at the start of the next is one line end. Lines are
// handed out only when complete, so a line, a prefix or a multi-byte UTF-8
// character split across pieces comes out whole. A UTF-8 byte-order mark at
// the very start of the stream is dropped.
//
// A line may not grow beyond maximumLineLength: once one does, nothing more
// is handed out and overflowed() is true, so a server that never ends a
// line cannot make the buffer grow without limit.
class LineSplitter
{
public:
    static constexpr qsizetype maximumLineLength = 1024 * 1024;

    void append(QByteArrayView bytes);

    // The next complete line, or nullopt when none is complete yet.
    std::optional<QByteArray> takeLine();

    // At the end of the body: the last line if it had no terminator.
    std::optional<QByteArray> takeRest();

    bool overflowed() const { return m_overflowed; }

private:
    void checkByteOrderMark();

    QByteArray m_buffer;
    qsizetype m_position = 0;
    // Where the search for the next terminator resumes, so a long line
    // arriving in many pieces is scanned once.
    qsizetype m_scanFrom = 0;
    bool m_skipLineFeed = false;
    bool m_atStart = true;
    bool m_overflowed = false;
};
