#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

// Reads an HTTP/1.1 response as its bytes arrive: skips interim (1xx)
// heads, reads the final head, then hands out the body in the framing the
// head announces (chunked, a length, or until the connection closes).
// Whether the body ended cleanly is known from that framing, so a body cut
// short is never mistaken for a whole one.
class HttpResponseParser
{
public:
    enum class State {
        head,
        body,
        // The body has ended as its framing says.
        complete,
        failed,
    };

    enum class Failure {
        none,
        // Not an HTTP/1.x response, or a head or chunk header that does not parse.
        malformed,
        // Heads (with any interim ones), or trailers, beyond maximumHeadSize.
        headTooLarge,
        // 101: the server wants another protocol.
        protocolSwitch,
        // The connection closed before the head, or inside a body whose
        // framing says more was to come.
        cutOff,
    };

    static constexpr qsizetype maximumHeadSize = 64 * 1024;

    // Bytes as they arrive on the connection.
    void feed(QByteArrayView bytes);
    // The connection closed (cleanly or not, which sockets cannot tell):
    // ends a body delimited by the close, and cuts off anything else.
    void closeReceived();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    bool hasHead() const { return m_state != State::head && m_statusCode != 0; }
    int statusCode() const { return m_statusCode; }
    // The first value of a header of the final head (name in any case).
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The body had neither a length nor chunks and ended with the
    // connection: a reset looks the same, so its end proves nothing.
    bool endsWithConnection() const { return m_framing == Framing::untilClose; }

    // The body bytes received since the last call.
    QByteArray takeBody();
    bool hasBody() const { return !m_body.isEmpty(); }

private:
    enum class Framing {
        none,
        length,
        chunked,
        untilClose,
    };
    enum class ChunkState {
        size,
        data,
        dataEnd,
        trailer,
    };

    void fail(Failure failure);
    bool parseHead();
    bool startBody();
    void feedChunked(QByteArrayView bytes);
    // A line of the chunked framing (size line, trailer), collected across
    // pieces; nullopt until complete.
    std::optional<QByteArray> takeFramingLine(QByteArrayView &bytes);

    State m_state = State::head;
    Failure m_failure = Failure::none;
    QByteArray m_head;
    // Of this head and the interim ones before it.
    qsizetype m_headBytesSeen = 0;
    qsizetype m_trailerBytes = 0;
    int m_statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    Framing m_framing = Framing::none;
    qint64 m_remaining = 0;
    ChunkState m_chunkState = ChunkState::size;
    QByteArray m_framingLine;
    QByteArray m_body;
};
