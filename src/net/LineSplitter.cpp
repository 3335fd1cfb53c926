/*
 * Splits body bytes into lines ended by LF, CR or CRLF, keeping only the unfinished line between
 * calls. append() adds a piece, takeLine() hands out the next complete line, and takeRest() the
 * unterminated tail; a leading byteOrderMark is removed first. A line beyond maximumLineLength
 * sets a sticky overflowed state that stops all further output.
 */
#include "LineSplitter.h"

#include <algorithm>

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype byteOrderMarkSize = 3;

}

void LineSplitter::append(QByteArrayView bytes)
{
    if (m_overflowed || bytes.isEmpty()) {
        return;
    }
    // When everything has been handed out, the piece replaces the buffer instead of being
    // appended.
    if (m_position == m_buffer.size()) {
        m_buffer = bytes.toByteArray();
        m_position = 0;
        m_scanFrom = 0;
    } else {
        // Drop what has been handed out before growing, so the buffer never
        // holds more than the unfinished line and the new piece.
        if (m_position > 0) {
            m_buffer.remove(0, m_position);
            m_scanFrom -= m_position;
            m_position = 0;
        }
        m_buffer.append(bytes);
    }
    if (m_atStart) {
        checkByteOrderMark();
    }
}

void LineSplitter::checkByteOrderMark()
{
    // Until three bytes have arrived, a prefix matching the mark keeps m_atStart set, holding back
    // takeLine(); any mismatch ends the check and leaves the bytes alone.
    const qsizetype known = std::min(m_buffer.size(), byteOrderMarkSize);
    if (QByteArrayView(m_buffer).first(known) != QByteArrayView(byteOrderMark, known)) {
        m_atStart = false;
        return;
    }
    if (known == byteOrderMarkSize) {
        m_buffer.remove(0, byteOrderMarkSize);
        m_atStart = false;
    }
}

std::optional<QByteArray> LineSplitter::takeLine()
{
    if (m_overflowed || m_atStart) {
        return std::nullopt;
    }
    // A CR ended the previous buffer, so an LF starting this one belongs to that CRLF and is
    // skipped.
    if (m_skipLineFeed && m_position < m_buffer.size()) {
        m_skipLineFeed = false;
        if (m_buffer.at(m_position) == '\n') {
            ++m_position;
        }
        m_scanFrom = m_position;
    }
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    // m_scanFrom skips bytes already searched without finding a line end.
    for (qsizetype i = std::max(m_scanFrom, m_position); i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        if (i - m_position > maximumLineLength) {
            m_overflowed = true;
            return std::nullopt;
        }
        QByteArray line(data + m_position, i - m_position);
        m_position = i + 1;
        if (c == '\r') {
            if (m_position < size) {
                if (data[m_position] == '\n') {
                    ++m_position;
                }
            } else {
                m_skipLineFeed = true;
            }
        }
        m_scanFrom = m_position;
        return line;
    }
    m_scanFrom = size;
    if (size - m_position > maximumLineLength) {
        m_overflowed = true;
    }
    return std::nullopt;
}

std::optional<QByteArray> LineSplitter::takeRest()
{
    if (m_overflowed || m_position >= m_buffer.size()) {
        return std::nullopt;
    }
    if (m_buffer.size() - m_position > maximumLineLength) {
        m_overflowed = true;
        return std::nullopt;
    }
    QByteArray rest = m_buffer.mid(m_position);
    m_buffer.clear();
    m_position = 0;
    m_scanFrom = 0;
    return rest;
}
