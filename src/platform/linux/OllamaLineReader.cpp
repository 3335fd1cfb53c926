#include "OllamaLineReader.h"

void OllamaLineReader::append(QByteArrayView bytes)
{
    if (m_overLimit) {
        return;
    }
    // Drop what was handed out before the buffer grows again.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_scanned -= m_start;
        m_tail -= m_start;
        m_start = 0;
    }
    // Only the new bytes are searched, so a line arriving a byte at a time
    // costs no more than one arriving at once.
    if (const qsizetype feed = bytes.lastIndexOf('\n'); feed >= 0) {
        m_tail = m_buffer.size() + feed + 1;
    }
    m_buffer.append(bytes);
    // Only the unfinished line is checked here; finished ones in nextLine().
    if (m_buffer.size() - m_tail > maximumLineLength) {
        m_overLimit = true;
        m_buffer.clear();
    }
}

std::optional<QByteArrayView> OllamaLineReader::nextLine()
{
    if (m_overLimit) {
        return std::nullopt;
    }
    const qsizetype feed = m_buffer.indexOf('\n', m_scanned);
    if (feed < 0) {
        m_scanned = m_buffer.size();
        return std::nullopt;
    }
    qsizetype end = feed;
    if (end > m_start && m_buffer.at(end - 1) == '\r') {
        --end;
    }
    if (end - m_start > maximumLineLength) {
        m_overLimit = true;
        m_buffer.clear();
        return std::nullopt;
    }
    const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_start, end - m_start);
    m_start = feed + 1;
    m_scanned = m_start;
    return line;
}

bool OllamaLineReader::hasCompleteLine()
{
    if (m_overLimit) {
        return false;
    }
    const qsizetype feed = m_buffer.indexOf('\n', m_scanned);
    if (feed < 0) {
        m_scanned = m_buffer.size();
    }
    return feed >= 0;
}

QByteArray OllamaLineReader::rest() const
{
    return m_overLimit ? QByteArray() : m_buffer.sliced(m_start);
}
