/*
 * Serves scripted HTTP replies on a loopback port so tests can stand in for the local model
 * service. Each accepted socket gets a Connection record. readRequest buffers bytes until the head
 * and the Content-Length body are complete, logs the Request, and picks a reply under the mutex:
 * the tags reply, the next queued chat reply, the chat fallback, or a 404. respond writes the
 * status line and the chunked head, writeNext walks the reply's writes in order and waits each
 * one's delay on a timer, and finish closes the stream as the reply's Ending says. The mutex
 * guards the scripted replies, the silent flag and the request log, which other threads may touch.
 */
#include "OllamaTestServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Per-socket state. accept only ever adds records to m_connections and never erases them, so
// lambdas that capture a raw Connection pointer still point at live memory after the socket is
// gone.
struct OllamaTestServer::Connection
{
    QTcpSocket *socket = nullptr;
    // Bytes received so far. A request can arrive over several readyRead signals, so the head and
    // body are parsed only once they are complete.
    QByteArray input;
    // Set once a whole request has been parsed. Any later bytes are read and thrown away, and a
    // disconnect after this point but before done counts as an early close.
    bool requestRead = false;
    // A copy of the scripted reply taken when the request arrived, so later setter calls cannot
    // change an answer that is already being sent.
    Reply reply;
    // Index of the next write to send; once it equals writes.size(), finish runs.
    qsizetype nextWrite = 0;
    // Set when the reply has ended or the client has left; pending timers and the repeat pump
    // check it before writing.
    bool done = false;
};

namespace {

// Produces JSON without whitespace, so a chat line contains no line feed until chatLine adds one.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}

// Builds a /api/tags body in which every model shares the same fixed details, size and digest;
// only name, modified_at and family differ between models. The result is a single write, so
// respond labels it plain JSON.
OllamaTestServer::Reply OllamaTestServer::tags(const QList<Model> &models)
{
    QJsonArray list;
    for (const Model &model : models) {
        const QJsonObject details { { QStringLiteral("format"), QStringLiteral("gguf") }, { QStringLiteral("family"), model.family },
            { QStringLiteral("families"), QJsonArray { model.family } }, { QStringLiteral("parameter_size"), QStringLiteral("3.2B") },
            { QStringLiteral("quantization_level"), QStringLiteral("Q4_K_M") } };
        list.append(QJsonObject { { QStringLiteral("name"), model.name }, { QStringLiteral("model"), model.name },
            { QStringLiteral("modified_at"), model.modifiedAt }, { QStringLiteral("size"), 2019393189 },
            { QStringLiteral("digest"), QStringLiteral("a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72") },
            { QStringLiteral("details"), details } });
    }
    Reply reply;
    reply.writes = { { {}, compact(QJsonObject { { QStringLiteral("models"), list } }) } };
    return reply;
}

// Example: chatLine("Lay") gives the compact object with the message content "Lay" and done false,
// plus "\n". With done true, done_reason and eval_count are added.
QByteArray OllamaTestServer::chatLine(const QString &content, bool done)
{
    QJsonObject line { { QStringLiteral("model"), QStringLiteral("llama3.2") },
        { QStringLiteral("created_at"), QStringLiteral("2025-01-15T10:20:30.123456789Z") },
        { QStringLiteral("message"),
            QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") }, { QStringLiteral("content"), content } } },
        { QStringLiteral("done"), done } };
    if (done) {
        line.insert(QStringLiteral("done_reason"), QStringLiteral("stop"));
        line.insert(QStringLiteral("eval_count"), 12);
    }
    // The line feed ends the NDJSON line. Tests that need a final line without it chop it off.
    return compact(line) + '\n';
}

// Example: pieces {"Lay", "offs"} give three writes (two content lines and the empty closing
// line), each sent after waiting the given delay.
OllamaTestServer::Reply OllamaTestServer::chat(const QStringList &pieces, std::chrono::milliseconds delay)
{
    Reply reply;
    for (const QString &piece : pieces) {
        reply.writes.append({ delay, chatLine(piece) });
    }
    reply.writes.append({ delay, chatLine(QString(), true) });
    return reply;
}

// Example: a 10-byte body with size 3 gives writes starting at 0, 3, 6 and 9, of 3, 3, 3 and 1
// bytes; an empty body gives no writes at all. Cuts fall on byte offsets and may land inside a
// UTF-8 character or a line. size must be above zero for the loop to advance.
OllamaTestServer::Reply OllamaTestServer::split(const QByteArray &body, qsizetype size)
{
    Reply reply;
    for (qsizetype start = 0; start < body.size(); start += size) {
        reply.writes.append({ {}, body.mid(start, size) });
    }
    return reply;
}

// Produces a single write under the given status code. Because there is only one write, respond
// always labels it JSON, even for status 200.
OllamaTestServer::Reply OllamaTestServer::status(int code, const QByteArray &body)
{
    Reply reply;
    reply.status = code;
    reply.writes = { { {}, body } };
    return reply;
}

OllamaTestServer::OllamaTestServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Until setChatFallback is called, a chat that arrives with an empty queue gets a 404 with a
    // JSON error body.
    m_chatFallback = status(404, R"({"error":"no scripted reply"})");
    connect(m_server, &QTcpServer::newConnection, this, &OllamaTestServer::accept);
}

OllamaTestServer::~OllamaTestServer() = default;

bool OllamaTestServer::listen()
{
    // Port 0 lets the system choose a free port; port() reads it back afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void OllamaTestServer::close()
{
    m_server->close();
}

quint16 OllamaTestServer::port() const
{
    return m_server->serverPort();
}

QByteArray OllamaTestServer::hostVariable() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

void OllamaTestServer::setTags(const Reply &reply)
{
    const QMutexLocker locker(&m_mutex);
    m_tags = reply;
}

void OllamaTestServer::enqueueChat(const Reply &reply)
{
    const QMutexLocker locker(&m_mutex);
    m_chatQueue.append(reply);
}

void OllamaTestServer::setChatFallback(const Reply &reply)
{
    const QMutexLocker locker(&m_mutex);
    m_chatFallback = reply;
}

void OllamaTestServer::setSilent(bool silent)
{
    const QMutexLocker locker(&m_mutex);
    m_silent = silent;
}

QList<OllamaTestServer::Request> OllamaTestServer::requests() const
{
    const QMutexLocker locker(&m_mutex);
    return m_requests;
}

// Filters a copy that requests() took under the lock, so the mutex is not held while comparing
// targets.
QList<OllamaTestServer::Request> OllamaTestServer::requests(const QByteArray &target) const
{
    QList<Request> matching;
    for (const Request &request : requests()) {
        if (request.target == target) {
            matching.append(request);
        }
    }
    return matching;
}

void OllamaTestServer::accept()
{
    // One newConnection signal can cover several pending sockets, so the loop drains all of them.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        Connection *connection = m_connections.emplace_back(std::make_unique<Connection>()).get();
        connection->socket = socket;
        // Each lambda captures the Connection pointer, not the socket, so it reads the record's
        // current state every time it runs.
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            // Early means a request was parsed but its reply had not ended. Hang and repeatLast
            // replies, and silent mode, only ever end this way.
            const bool early = connection->requestRead && !connection->done;
            connection->done = true;
            // The socket is emitting this very signal, so it is deleted later rather than on the
            // spot. Timers parented to it or bound to it go with it.
            connection->socket->deleteLater();
            if (early) {
                Q_EMIT clientClosedEarly();
            }
        });
        // Bytes may have arrived before readyRead was connected, so the socket is read once right
        // away.
        readRequest(connection);
    }
}

// Returns without doing anything until the blank line and the full body have arrived; the next
// readyRead resumes from the accumulated input. Example: "POST /api/chat HTTP/1.1" splits on
// spaces into method "POST" and target "/api/chat". A request with no Content-Length header is
// taken to have an empty body.
void OllamaTestServer::readRequest(Connection *connection)
{
    if (connection->requestRead) {
        connection->socket->readAll();
        return;
    }
    connection->input += connection->socket->readAll();
    const qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    Request request;
    // Splitting on '\n' leaves a trailing '\r' on each line, which the trimmed() calls on the
    // request line and the header value remove.
    const QList<QByteArray> lines = connection->input.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
    }
    // The + 4 skips "\r\n\r\n". Example: a head ending at 120 with Content-Length 30 waits until
    // input holds 154 bytes.
    const qsizetype bodyStart = headEnd + 4;
    if (connection->input.size() - bodyStart < contentLength) {
        return;
    }
    request.body = connection->input.mid(bodyStart, contentLength);
    connection->requestRead = true;

    bool silent = false;
    {
        // The request is logged, the silent flag read and the reply chosen under one lock, so a
        // single request sees one consistent setup.
        const QMutexLocker locker(&m_mutex);
        m_requests.append(request);
        silent = m_silent;
        if (request.method == "GET" && request.target == "/api/tags") {
            connection->reply = m_tags;
        } else if (request.method == "POST" && request.target == "/api/chat") {
            // takeFirst makes each queued reply serve exactly one chat, in the order enqueued.
            connection->reply = m_chatQueue.isEmpty() ? m_chatFallback : m_chatQueue.takeFirst();
        } else {
            connection->reply = status(404, "404 page not found");
        }
    }
    // Emitted after the lock is released, so a connected slot can call the setters or requests()
    // without blocking on the non-recursive mutex.
    Q_EMIT requestReceived(request);
    // In silent mode the connection stays open with no answer until the client gives up; its
    // disconnect then counts as early.
    if (!silent) {
        respond(connection);
    }
}

void OllamaTestServer::respond(Connection *connection)
{
    // Example: a status-200 chat reply with several writes is labelled NDJSON, while a tags or
    // status reply with a single write is labelled JSON.
    const QByteArray contentType = connection->reply.status == 200 && connection->reply.writes.size() > 1
        ? QByteArrayLiteral("application/x-ndjson")
        : QByteArrayLiteral("application/json; charset=utf-8");
    // Chunked encoding turns every write into its own chunk. Connection: close tells the client
    // the socket ends with the reply.
    connection->socket->write("HTTP/1.1 " + QByteArray::number(connection->reply.status) + " Status\r\nContent-Type: " + contentType
        + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    writeNext(connection);
}

// Writes with no delay are sent one after another by recursing. The first write that has a delay
// arms a timer bound to the socket, so the timer never fires if the socket is deleted first.
void OllamaTestServer::writeNext(Connection *connection)
{
    if (connection->done) {
        return;
    }
    if (connection->nextWrite == connection->reply.writes.size()) {
        finish(connection);
        return;
    }
    const std::chrono::milliseconds delay = connection->reply.writes.at(connection->nextWrite).delay;
    if (delay.count() == 0) {
        writeChunk(connection, connection->reply.writes.at(connection->nextWrite++).bytes);
        writeNext(connection);
        return;
    }
    QTimer::singleShot(delay, Qt::PreciseTimer, connection->socket, [this, connection] {
        // The client may have gone away while the delay ran.
        if (!connection->done) {
            writeChunk(connection, connection->reply.writes.at(connection->nextWrite++).bytes);
            writeNext(connection);
        }
    });
}

// Example: 26 bytes go out as "1a\r\n", then the bytes, then "\r\n". An empty write is skipped
// because a zero-size chunk would end the body.
void OllamaTestServer::writeChunk(Connection *connection, const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        connection->socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    }
}

void OllamaTestServer::finish(Connection *connection)
{
    // complete sends the closing chunk; drop closes without it; hang leaves the socket open with
    // done still false; repeatLast keeps resending the last write.
    switch (connection->reply.ending) {
    case Ending::complete:
        connection->socket->write("0\r\n\r\n");
        connection->done = true;
        connection->socket->disconnectFromHost();
        break;
    case Ending::drop:
        // What was written still goes out; the closing chunk never does.
        connection->done = true;
        connection->socket->disconnectFromHost();
        break;
    case Ending::hang:
        break;
    case Ending::repeatLast: {
        // Keeps a little queued, so the pace is the client's.
        auto *pump = new QTimer(connection->socket);
        connect(pump, &QTimer::timeout, this, [this, connection] {
            // Writes only while less than 256 KiB is waiting in the socket, so the buffer grows
            // only as fast as the client reads.
            if (!connection->done && connection->socket->bytesToWrite() < 256 * 1024) {
                writeChunk(connection, connection->reply.writes.constLast().bytes);
            }
        });
        // Checks every millisecond; most ticks do nothing once the buffer is full.
        pump->start(1);
        break;
    }
    }
}
