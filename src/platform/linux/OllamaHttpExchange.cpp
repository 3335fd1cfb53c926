/*
 * Sends one HTTP/1.1 request over a raw TCP socket and decodes the response a piece at a time as
 * bytes arrive. The constructor builds the whole request and starts connecting at once. When the
 * socket connects, the request is written and the state becomes head. Each readyRead passes its
 * bytes to feed(), a state machine that reads the head through parseHead() and then the body,
 * framed by chunks, by Content-Length or by the close; decoded bytes collect in m_body and
 * received() announces them. finish() records the outcome, silences the socket through abort() and
 * then emits finished().
 */
#include "OllamaHttpExchange.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// A head still lacking its blank line after 64 KiB counts as malformed.
constexpr qsizetype maximumHeadSize = 64 * 1024;
// A chunk-size or trailer line.
constexpr qsizetype maximumControlLineSize = 4 * 1024;

// An IPv6 host contains colons, so it is bracketed to keep the port suffix unambiguous: host "::1"
// on port 11434 gives "[::1]:11434". A URL without a port gets 80, the same port connectToHost
// uses.
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    return host + ':' + QByteArray::number(url.port(80));
}

}

OllamaHttpExchange::OllamaHttpExchange(const QUrl &url, const QByteArray &body, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this))
{
    // A bare base URL has an empty path, but a request line needs a target, so "/" is used.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    // A null body, not merely an empty one, selects GET. Because of "Connection: close" the server
    // ends the connection after the response, which is what lets a body without length or chunking
    // be read until the close.
    m_request = (body.isNull() ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\nConnection: close\r\n";
    if (!body.isNull()) {
        m_request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    // The blank line ends the headers; for a GET the null body adds nothing.
    m_request += "\r\n" + body;

    // Any proxy the application or system has set is bypassed, so the socket connects directly to
    // the URL's host.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_state = State::head;
        // The state is switched to head before anything can be read. The request is moved out of
        // the member, so its bytes are not kept once handed to the socket.
        m_socket->write(std::exchange(m_request, QByteArray()));
        Q_EMIT connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &OllamaHttpExchange::readSocket);
    connect(m_socket, &QTcpSocket::disconnected, this, &OllamaHttpExchange::socketClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_state == State::connecting) {
            finish(Failure::notConnected);
        } else {
            // A close or a reset once connected: the framing tells whether
            // the response was complete.
            socketClosed();
        }
    });
    m_socket->connectToHost(url.host(), quint16(url.port(80)));
}

// abort() detaches from the socket before closing it, so no socket signal reaches this object
// while it is being destroyed.
OllamaHttpExchange::~OllamaHttpExchange()
{
    abort();
}

void OllamaHttpExchange::abort()
{
    m_state = State::finished;
    // Without this, the socket's own disconnected or errorOccurred signals, raised by abort(),
    // would run socketClosed() or finish() a second time.
    m_socket->disconnect(this);
    m_socket->abort();
}

void OllamaHttpExchange::readSocket()
{
    if (m_state != State::finished) {
        feed(m_socket->readAll());
    }
}

bool OllamaHttpExchange::feed(QByteArray bytes)
{
    // A receiver of received() may delete this object; the guard detects that after the emit, and
    // no member is touched afterwards.
    const QPointer<OllamaHttpExchange> alive(this);
    bool headArrived = false;
    QByteArrayView data(bytes);
    while (!data.isEmpty() && m_state != State::complete && m_state != State::finished) {
        switch (m_state) {
        case State::connecting:
        case State::complete:
        case State::finished:
            return false;
        case State::head: {
            // The search restarts three bytes before the old end, so a "\r\n\r\n" split across
            // reads, such as "\r\n\r" followed by "\n", is still found.
            m_headScanned = std::max<qsizetype>(0, m_head.size() - 3);
            m_head.append(data);
            data = {};
            QByteArray rest;
            if (!parseHead(rest)) {
                return false;
            }
            if (m_state != State::head) {
                headArrived = true;
                // Bytes after the blank line already belong to the body and go through the new
                // state in this same loop.
                bytes = rest;
                data = QByteArrayView(bytes);
            }
            break;
        }
        case State::chunkSize: {
            QByteArray line;
            if (!takeLine(data, line)) {
                break;
            }
            bool ok = false;
            // Chunk extensions after ";" are not used.
            const qsizetype extensions = line.indexOf(';');
            // The size is hexadecimal: "1a" gives 26 and "0" leads to the trailers.
            const qint64 size = (extensions < 0 ? line : line.first(extensions)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                finish(Failure::malformed);
                return false;
            }
            m_remaining = size;
            m_state = size == 0 ? State::trailers : State::chunkData;
            break;
        }
        case State::chunkData:
        case State::length: {
            // Only what the chunk or length still needs is taken; the rest of data is left for the
            // next state. With 10 remaining and 25 bytes in hand, 10 are taken and 15 go on to
            // chunkEnd.
            const qsizetype taken = qsizetype(std::min<qint64>(m_remaining, data.size()));
            m_body.append(data.first(taken));
            data = data.sliced(taken);
            m_remaining -= taken;
            if (m_remaining == 0) {
                m_state = m_state == State::length ? State::complete : State::chunkEnd;
            }
            break;
        }
        case State::chunkEnd: {
            QByteArray line;
            if (!takeLine(data, line)) {
                break;
            }
            // Chunk data must be followed directly by an empty line; anything else ends the
            // exchange.
            if (!line.isEmpty()) {
                finish(Failure::malformed);
                return false;
            }
            m_state = State::chunkSize;
            break;
        }
        case State::trailers: {
            QByteArray line;
            // Trailer lines are read and dropped until the empty line that ends the message.
            if (takeLine(data, line) && line.isEmpty()) {
                m_state = State::complete;
            }
            break;
        }
        case State::untilClose:
            m_body.append(data);
            data = {};
            break;
        }
        // m_line only holds a partial control line here, because takeLine() empties it whenever a
        // line is complete.
        if (m_line.size() > maximumControlLineSize) {
            finish(Failure::malformed);
            return false;
        }
    }
    // received() is emitted when the head arrived or when decoded body bytes are waiting,
    // including bytes not yet taken from an earlier read.
    if (headArrived || !m_body.isEmpty()) {
        Q_EMIT received();
        if (!alive) {
            return false;
        }
    }
    if (m_state == State::complete) {
        // The connection has nothing more to carry.
        finish(Failure::none);
        return false;
    }
    // True only while the exchange is still running.
    return m_state != State::finished;
}

// Returns false only after finish() has run on a malformed head. Returning true with the state
// still head means the blank line has not come yet.
bool OllamaHttpExchange::parseHead(QByteArray &rest)
{
    for (;;) {
        // Searched from where the last search left off.
        const qsizetype end = m_head.indexOf("\r\n\r\n", m_headScanned);
        if (end < 0) {
            if (m_head.size() > maximumHeadSize) {
                finish(Failure::malformed);
                return false;
            }
            return true;
        }
        // Lines are split on LF alone; the trims below drop the CRs.
        const QList<QByteArray> lines = m_head.left(end).split('\n');
        rest = m_head.mid(end + 4);
        m_head.clear();

        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.first().startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            finish(Failure::malformed);
            return false;
        }
        // For a 1xx interim answer, such as 100 Continue, whatever followed it becomes the new
        // head and the search starts again from the beginning.
        if (status / 100 == 1) {
            // An interim response; the real one follows.
            m_head = std::exchange(rest, QByteArray());
            m_headScanned = 0;
            continue;
        }
        bool chunked = false;
        qint64 length = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A chunked Transfer-Encoding takes precedence over any Content-Length, because it is
            // tested first below.
            if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "content-length") {
                length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    finish(Failure::malformed);
                    return false;
                }
            }
        }
        m_status = status;
        if (chunked) {
            m_state = State::chunkSize;
        } else if (length >= 0) {
            m_remaining = length;
            // With a Content-Length of 0 the response is complete at once, so feed() calls
            // finish() with no failure.
            m_state = length == 0 ? State::complete : State::length;
        } else {
            m_state = State::untilClose;
        }
        return true;
    }
}

// Joins the bytes up to the next LF with any partial line kept in m_line from earlier reads.
// Without an LF, everything goes to m_line and false asks for more. A trailing CR is dropped, so
// "1a\r\n" gives "1a".
bool OllamaHttpExchange::takeLine(QByteArrayView &data, QByteArray &line)
{
    const qsizetype feed = data.indexOf('\n');
    if (feed < 0) {
        m_line.append(data);
        data = {};
        return false;
    }
    m_line.append(data.first(feed));
    data = data.sliced(feed + 1);
    line = std::exchange(m_line, QByteArray());
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return true;
}

void OllamaHttpExchange::socketClosed()
{
    if (m_state == State::finished) {
        return;
    }
    // What is still buffered came before the close.
    if (m_socket->bytesAvailable() > 0 && !feed(m_socket->readAll())) {
        return;
    }
    // Only a body read up to the close is complete when the connection ends; every other state,
    // including head, means cut off.
    if (m_state == State::untilClose) {
        finish(Failure::none);
    } else {
        finish(m_state == State::connecting ? Failure::notConnected : Failure::cutOff);
    }
}

// By the time finished() is emitted, the state is already finished and the socket is silenced, so
// a receiver may delete this object in its slot.
void OllamaHttpExchange::finish(Failure failure)
{
    m_failure = failure;
    abort();
    Q_EMIT finished();
}
