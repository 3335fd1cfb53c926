/*
 * Parses an HTTP/1.1 response incrementally: feed() gathers bytes in m_head until a blank line
 * ends a head, parseHead() reads status and headers, and startBody() picks the framing from them.
 * Interim 1xx heads leave the state at head, so the same loop goes on to the next head with what
 * followed. Body bytes then pass through length counting, chunk decoding in feedChunked(), or
 * straight through until closeReceived(), collecting in m_body for takeBody(). Once complete or
 * failed, feed() ignores further bytes.
 */
#include "HttpResponseParser.h"

#include "Bytes.h"

#include <algorithm>

namespace {

// A chunk size line or one trailer line; real ones are a few bytes.
constexpr qsizetype maximumFramingLine = 8 * 1024;
// Sixteen hex digits would overflow a signed 64-bit size.
constexpr qsizetype maximumSizeDigits = 15;

// The end of the head (just past its blank line) in `head`, searching
// from `from`; -1 when it has not arrived yet. Bare LFs are accepted as
// line ends, as most clients do.
qsizetype headEnd(const QByteArray &head, qsizetype from)
{
    const char *data = head.constData();
    const qsizetype size = head.size();
    for (qsizetype i = from; i < size; ++i) {
        if (data[i] != '\n') {
            continue;
        }
        if (i + 1 < size && data[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') {
            return i + 3;
        }
    }
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// At most 18 digits keeps the value below 10^18, so value * 10 cannot overflow qint64; signs,
// blanks and empty text are refused.
std::optional<qint64> decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}

void HttpResponseParser::fail(Failure failure)
{
    m_state = State::failed;
    m_failure = failure;
    m_head.clear();
    m_framingLine.clear();
}

void HttpResponseParser::feed(QByteArrayView bytes)
{
    // What followed a head in the same piece; `bytes` may point into it.
    QByteArray afterHead;
    while (m_state == State::head && !bytes.isEmpty()) {
        // Rescanning from two bytes before the old end finds a terminator split across pieces:
        // with "…\r\n\r" held and "\n" arriving, the search starts at the held '\n'.
        const qsizetype searchFrom = std::max<qsizetype>(0, m_head.size() - 2);
        m_head.append(bytes);
        bytes = {};
        const qsizetype end = headEnd(m_head, searchFrom);
        // The limit counts every head so far, interim ones included: a 60 KiB 103 head leaves
        // about 4 KiB for the final head; before the end arrives, all buffered bytes count.
        if (m_headBytesSeen + (end < 0 ? m_head.size() : end) > maximumHeadSize) {
            fail(Failure::headTooLarge);
            return;
        }
        if (end < 0) {
            return;
        }
        // Bytes past the blank line are copied out, since m_head is cleared and refilled while
        // bytes still views them.
        afterHead = m_head.mid(end);
        m_head.truncate(end);
        m_headBytesSeen += end;
        if (!parseHead()) {
            return;
        }
        m_head.clear();
        bytes = afterHead;
        if (m_state == State::head) {
            continue;
        }
        if (!startBody()) {
            return;
        }
    }
    if (m_state != State::body || bytes.isEmpty()) {
        return;
    }
    switch (m_framing) {
    case Framing::length: {
        // Bytes beyond the announced length are dropped: with 3 remaining and a 5-byte piece, 3
        // are taken and the state becomes complete.
        const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
        m_body.append(bytes.first(taken));
        m_remaining -= taken;
        if (m_remaining == 0) {
            m_state = State::complete;
        }
        break;
    }
    case Framing::untilClose:
        m_body.append(bytes);
        break;
    case Framing::chunked:
        feedChunked(bytes);
        break;
    case Framing::none:
        break;
    }
}

bool HttpResponseParser::parseHead()
{
    QList<QByteArrayView> lines;
    // Splits on LF and drops a trailing CR, so CRLF and bare-LF heads read alike; the blank last
    // line becomes an empty entry.
    QByteArrayView rest(m_head);
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(line);
    }

    // "HTTP/1.x 200 reason", the reason optional.
    const QByteArrayView statusLine = lines.value(0);
    // "HTTP/1.1 200" (12 bytes) or "HTTP/1.1 404 Not Found" pass; "HTTP/1.1 20", "HTTP/1.1 200OK"
    // or "HTTP/2 200" fail.
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || !isDigit(statusLine[7]) || statusLine[8] != ' '
        || !isDigit(statusLine[9]) || !isDigit(statusLine[10]) || !isDigit(statusLine[11])
        || (statusLine.size() > 12 && statusLine[12] != ' ')) {
        fail(Failure::malformed);
        return false;
    }
    const int status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    if (status < 100) {
        fail(Failure::malformed);
        return false;
    }
    if (status == 101) {
        fail(Failure::protocolSwitch);
        return false;
    }
    // Other 1xx heads are dropped whole, headers included, and the state stays head.
    if (status < 200) {
        // Interim: 100 Continue, 102 Processing, 103 Early Hints...
        return true;
    }

    m_statusCode = status;
    // Only the final head's headers are kept, in order and with duplicates, for header() and
    // startBody() to search.
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        if (line.isEmpty()) {
            continue;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !m_headers.isEmpty()) {
            // An obsolete folded continuation of the previous value.
            m_headers.last().second += ' ' + Bytes::trimmedBlanks(line).toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon or an empty name is skipped rather than failing the head.
        if (colon <= 0) {
            continue;
        }
        m_headers.append(
            { Bytes::trimmedBlanks(line.first(colon)).toByteArray(), Bytes::trimmedBlanks(line.sliced(colon + 1)).toByteArray() });
    }
    m_state = State::body;
    return true;
}

bool HttpResponseParser::startBody()
{
    // 204 and 304 carry no body whatever their headers say, so the response completes with its
    // head.
    if (m_statusCode == 204 || m_statusCode == 304) {
        m_framing = Framing::none;
        m_state = State::complete;
        return true;
    }
    QByteArray transferEncoding;
    QList<QByteArray> lengths;
    for (const auto &[name, value] : m_headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Several Transfer-Encoding fields join into one comma list and Content-Length values
            // split into one list; Transfer-Encoding then wins over any length.
            transferEncoding += (transferEncoding.isEmpty() ? "" : ",") + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            lengths += value.split(',');
        }
    }
    if (!transferEncoding.isEmpty()) {
        // Chunked only when it is the last coding; otherwise the body runs
        // until the connection closes.
        const QByteArray last = Bytes::trimmedBlanks(transferEncoding.split(',').constLast()).toByteArray();
        m_framing = last.compare("chunked", Qt::CaseInsensitive) == 0 ? Framing::chunked : Framing::untilClose;
        return true;
    }
    if (lengths.isEmpty()) {
        m_framing = Framing::untilClose;
        return true;
    }
    std::optional<qint64> length;
    for (const QByteArray &text : lengths) {
        const std::optional<qint64> value = decimal(Bytes::trimmedBlanks(text));
        // Every listed length must parse and agree: "5, 5" gives 5, while "5, 6" or "5x" fails the
        // head.
        if (!value || (length && *length != *value)) {
            fail(Failure::malformed);
            return false;
        }
        length = value;
    }
    m_framing = Framing::length;
    m_remaining = *length;
    // A zero length completes the response at once, with no body bytes.
    if (m_remaining == 0) {
        m_state = State::complete;
    }
    return true;
}

std::optional<QByteArray> HttpResponseParser::takeFramingLine(QByteArrayView &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
    // The limit applies while the line is still arriving, so a size line with no LF fails once 8
    // KiB have gathered instead of growing without end.
    if (m_framingLine.size() + piece.size() > maximumFramingLine) {
        fail(Failure::malformed);
        return std::nullopt;
    }
    m_framingLine.append(piece);
    if (end < 0) {
        bytes = {};
        return std::nullopt;
    }
    bytes = bytes.sliced(end + 1);
    QByteArray line = std::exchange(m_framingLine, {});
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

void HttpResponseParser::feedChunked(QByteArrayView bytes)
{
    while (m_state == State::body && !bytes.isEmpty()) {
        switch (m_chunkState) {
        case ChunkState::size: {
            const std::optional<QByteArray> line = takeFramingLine(bytes);
            if (!line) {
                return;
            }
            // The size in hex, then perhaps extensions after a semicolon.
            const qsizetype semicolon = line->indexOf(';');
            // Extensions after ';' are ignored: "1a;x=y" gives 26 bytes of data.
            const QByteArrayView digits
                = Bytes::trimmedBlanks(semicolon < 0 ? QByteArrayView(*line) : QByteArrayView(*line).first(semicolon));
            if (digits.isEmpty() || digits.size() > maximumSizeDigits) {
                fail(Failure::malformed);
                return;
            }
            qint64 size = 0;
            for (const char c : digits) {
                const int value = Bytes::hexDigitValue(c);
                if (value < 0) {
                    fail(Failure::malformed);
                    return;
                }
                size = size * 16 + value;
            }
            m_remaining = size;
            m_chunkState = size == 0 ? ChunkState::trailer : ChunkState::data;
            break;
        }
        case ChunkState::data: {
            // A chunk may span pieces; m_remaining carries the rest over, and the line end after
            // the data is checked in dataEnd.
            const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
            m_body.append(bytes.first(taken));
            bytes = bytes.sliced(taken);
            m_remaining -= taken;
            if (m_remaining == 0) {
                m_chunkState = ChunkState::dataEnd;
            }
            break;
        }
        case ChunkState::dataEnd: {
            const std::optional<QByteArray> line = takeFramingLine(bytes);
            if (!line) {
                return;
            }
            // Anything between chunk data and its line end means the size was wrong, so the body
            // fails.
            if (!line->isEmpty()) {
                fail(Failure::malformed);
                return;
            }
            m_chunkState = ChunkState::size;
            break;
        }
        case ChunkState::trailer: {
            const std::optional<QByteArray> line = takeFramingLine(bytes);
            if (!line) {
                return;
            }
            // The blank line after the trailers ends the body; bytes after it in the same piece
            // are dropped.
            if (line->isEmpty()) {
                m_state = State::complete;
                return;
            }
            // Trailer fields are ignored, but not without limit.
            m_trailerBytes += line->size();
            if (m_trailerBytes > maximumHeadSize) {
                fail(Failure::headTooLarge);
                return;
            }
            break;
        }
        }
    }
}

// complete and failed are left as they are; an unfinished head, or a length or chunked body still
// expecting bytes, is cut off.
void HttpResponseParser::closeReceived()
{
    if (m_state == State::body && m_framing == Framing::untilClose) {
        m_state = State::complete;
    } else if (m_state == State::head || m_state == State::body) {
        fail(Failure::cutOff);
    }
}

std::optional<QByteArray> HttpResponseParser::header(QByteArrayView name) const
{
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QByteArray HttpResponseParser::takeBody()
{
    return std::exchange(m_body, {});
}
