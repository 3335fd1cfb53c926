/*
 * Runs a scripted HTTP/1.1 server on loopback for tests. Each connection reads one request (head
 * up to the blank line, then Content-Length bytes of body), records it and picks a Response: a
 * per-target answer first, else the oldest queued one, else the fallback. respond() writes the
 * head, writeNext() plays the writes one timer at a time in their framing, and finish() ends the
 * connection as the Response's ending asks. The queue, answers, fallback, silence flag, record and
 * connection count sit behind m_mutex.
 */
#include "SseTestServer.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>

// Per-socket state: input gathers bytes until a whole request is there, requestRead stops parsing
// after it, nextWrite indexes response.writes, and done makes pending timers do nothing.
struct SseTestServer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray input;
    bool requestRead = false;
    Response response;
    qsizetype nextWrite = 0;
    bool done = false;
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Header names compare without regard to case, so a test's "content-type" suppresses the default
// Content-Type too.
bool hasHeaderNamed(const QList<std::pair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

}

bool SseTestServer::Request::hasHeader(QByteArrayView name) const
{
    return hasHeaderNamed(headers, name);
}

// The first match wins; a missing header and an empty value both give an empty array, which
// hasHeader() tells apart.
QByteArray SseTestServer::Request::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// "hi" becomes data: {"choices":[{"delta":{"content":"hi"}}]} followed by a blank line.
QByteArray SseTestServer::contentEvent(const QString &content)
{
    const QJsonObject delta { { QStringLiteral("content"), content } };
    const QJsonObject choice { { QStringLiteral("delta"), delta } };
    const QJsonObject chunk { { QStringLiteral("choices"), QJsonArray { choice } } };
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

// Each event, and the closing [DONE], waits `delay` after the previous write: three contents at
// 100 ms end about 400 ms after the head.
SseTestServer::Response SseTestServer::events(const QStringList &contents, std::chrono::milliseconds delay)
{
    Response response;
    for (const QString &content : contents) {
        response.writes.append({ delay, contentEvent(content) });
    }
    response.writes.append({ delay, QByteArrayLiteral("data: [DONE]\n\n") });
    return response;
}

// Length framing makes respond() count the body, so status(500, "abc") sends Content-Length: 3.
SseTestServer::Response SseTestServer::status(int code, const QByteArray &body)
{
    Response response;
    response.status = code;
    response.headers = { { "Content-Type", "text/plain" } };
    response.writes = { { {}, body } };
    response.framing = Framing::length;
    return response;
}

// Only name, modified time and family come from each Model; the other fields are the same for all.
// An empty list yields {"models":[]}.
SseTestServer::Response SseTestServer::tags(const QList<Model> &models)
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
    Response response;
    response.headers = { { "Content-Type", "application/json; charset=utf-8" } };
    response.writes = { { {}, QJsonDocument(QJsonObject { { QStringLiteral("models"), list } }).toJson(QJsonDocument::Compact) } };
    response.framing = Framing::length;
    return response;
}

// Without `capabilities` the key is left out, unlike an empty list, which sends "capabilities":[].
SseTestServer::Response SseTestServer::show(const std::optional<QStringList> &capabilities)
{
    QJsonObject details { { QStringLiteral("modelfile"), QStringLiteral("FROM llama3.2") },
        { QStringLiteral("template"), QStringLiteral("{{ .Prompt }}") },
        { QStringLiteral("details"), QJsonObject { { QStringLiteral("family"), QStringLiteral("llama") } } } };
    if (capabilities) {
        details.insert(QStringLiteral("capabilities"), QJsonArray::fromStringList(*capabilities));
    }
    Response response;
    response.headers = { { "Content-Type", "application/json; charset=utf-8" } };
    response.writes = { { {}, QJsonDocument(details).toJson(QJsonDocument::Compact) } };
    response.framing = Framing::length;
    return response;
}

// Only the final line (done true) carries done_reason and eval_count; thinking appears only when
// non-empty.
QByteArray SseTestServer::chatLine(const QString &content, bool done, const QString &thinking)
{
    QJsonObject message { { QStringLiteral("role"), QStringLiteral("assistant") }, { QStringLiteral("content"), content } };
    if (!thinking.isEmpty()) {
        message.insert(QStringLiteral("thinking"), thinking);
    }
    QJsonObject line { { QStringLiteral("model"), QStringLiteral("llama3.2") },
        { QStringLiteral("created_at"), QStringLiteral("2025-01-15T10:20:30.123456789Z") }, { QStringLiteral("message"), message },
        { QStringLiteral("done"), done } };
    if (done) {
        line.insert(QStringLiteral("done_reason"), QStringLiteral("stop"));
        line.insert(QStringLiteral("eval_count"), 12);
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// After the pieces, an extra line with empty content and done true closes the stream.
SseTestServer::Response SseTestServer::chat(const QStringList &pieces, std::chrono::milliseconds delay)
{
    Response response;
    response.headers = { { "Content-Type", "application/x-ndjson" } };
    for (const QString &piece : pieces) {
        response.writes.append({ delay, chatLine(piece) });
    }
    response.writes.append({ delay, chatLine(QString(), true) });
    return response;
}

// Writes without delays cut an already formatted body at arbitrary points: 10 bytes at size 4 go
// out as 4, 4 and 2. An empty body gives no writes.
SseTestServer::Response SseTestServer::split(const QByteArray &body, qsizetype size)
{
    Response response;
    response.headers = { { "Content-Type", "application/x-ndjson" } };
    for (qsizetype start = 0; start < body.size(); start += size) {
        response.writes.append({ {}, body.mid(start, size) });
    }
    return response;
}

SseTestServer::SseTestServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_fallback(status(404, "no scripted response"))
{
    connect(m_server, &QTcpServer::newConnection, this, &SseTestServer::accept);
}

SseTestServer::~SseTestServer() = default;

bool SseTestServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void SseTestServer::close()
{
    m_server->close();
}

quint16 SseTestServer::port() const
{
    return m_server->serverPort();
}

QString SseTestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

void SseTestServer::enqueue(const Response &response)
{
    const QMutexLocker locker(&m_mutex);
    m_queue.append(response);
}

void SseTestServer::setFallback(const Response &response)
{
    const QMutexLocker locker(&m_mutex);
    m_fallback = response;
}

// Keeps one answer per target; unlike a queued response, an answer serves every matching request.
void SseTestServer::setAnswer(const QByteArray &target, const Response &response)
{
    const QMutexLocker locker(&m_mutex);
    m_answers.removeIf([&target](const auto &answer) { return answer.first == target; });
    m_answers.append({ target, response });
}

// A silent server still records requests and emits requestReceived, but leaves each connection
// open with no reply.
void SseTestServer::setSilent(bool silent)
{
    const QMutexLocker locker(&m_mutex);
    m_silent = silent;
}

QByteArray SseTestServer::hostVariable() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

QList<SseTestServer::Request> SseTestServer::requests(const QByteArray &target) const
{
    QList<Request> matching;
    for (const Request &request : requests()) {
        if (request.target == target) {
            matching.append(request);
        }
    }
    return matching;
}

QList<SseTestServer::Request> SseTestServer::requests() const
{
    const QMutexLocker locker(&m_mutex);
    return m_requests;
}

// When on, readRequest() parses whatever has arrived without waiting for the blank line and leaves
// such requests out of the record.
void SseTestServer::setAnswerAtOnce(bool atOnce)
{
    m_answerAtOnce = atOnce;
}

// Replaces the plain server with a QSslServer using the PEM certificate and EC key, then listens;
// if either file cannot be opened it returns false, keeping the plain server.
bool SseTestServer::listenWithUntrustedCertificate()
{
    QFile certificate(QStringLiteral(SSE_TEST_SERVER_DIR "/untrusted-certificate.pem"));
    QFile key(QStringLiteral(SSE_TEST_SERVER_DIR "/untrusted-key.pem"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificate.readAll()));
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    delete m_server;
    m_server = server;
    connect(m_server, &QTcpServer::newConnection, this, &SseTestServer::accept);
    return listen();
}

int SseTestServer::connectionCount() const
{
    const QMutexLocker locker(&m_mutex);
    return m_connectionCount;
}

void SseTestServer::accept()
{
    // Each Connection stays in m_connections for the server's life, so the raw pointer the lambdas
    // capture stays valid after its socket is deleted.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        {
            const QMutexLocker locker(&m_mutex);
            ++m_connectionCount;
        }
        Connection *connection = m_connections.emplace_back(std::make_unique<Connection>()).get();
        connection->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            // A close after the request was read but before the response finished counts as early;
            // with a hang ending done never turns true, so any such close emits clientClosedEarly.
            const bool early = connection->requestRead && !connection->done;
            connection->done = true;
            connection->socket->deleteLater();
            if (early) {
                Q_EMIT clientClosedEarly();
            }
        });
        // Bytes may already be buffered before readyRead was connected, so the request is tried at
        // once.
        readRequest(connection);
    }
}

void SseTestServer::readRequest(Connection *connection)
{
    if (connection->requestRead) {
        connection->socket->readAll();
        return;
    }
    connection->input += connection->socket->readAll();
    qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
    // Treats all bytes so far as the head, dropping the last four as if they were the blank line.
    if (m_answerAtOnce && !connection->input.isEmpty()) {
        headEnd = connection->input.size() - 4;
    }
    if (headEnd < 0) {
        return;
    }

    Request request;
    const QList<QByteArray> lines = connection->input.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // Lines without a colon are skipped; one space after the colon is removed, so
        // "Content-Length: 12" stores "12".
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            continue;
        }
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' ')) {
            value.remove(0, 1);
        }
        request.headers.append({ line.left(colon), value });
        if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.trimmed().toLongLong();
        }
    }
    const qsizetype bodyStart = headEnd + 4;
    // An incomplete body keeps the input, and the next readyRead parses the head again from the
    // start.
    if (connection->input.size() - bodyStart < contentLength) {
        return;
    }
    request.body = connection->input.mid(bodyStart, contentLength);
    connection->requestRead = true;

    Response response;
    bool silent = false;
    {
        const QMutexLocker locker(&m_mutex);
        if (!m_answerAtOnce) {
            m_requests.append(request);
        }
        silent = m_silent;
        // A per-target answer wins and is reused; otherwise the oldest queued response is used up,
        // and the fallback serves when the queue is empty.
        const auto answer = std::find_if(m_answers.cbegin(), m_answers.cend(), [&request](const auto &a) { return a.first == request.target; });
        if (answer != m_answers.cend()) {
            response = answer->second;
        } else {
            response = m_queue.isEmpty() ? m_fallback : m_queue.takeFirst();
        }
    }
    // Emitted after the lock is released, so a slot may call the server's locked methods.
    Q_EMIT requestReceived(request);
    if (!silent) {
        respond(connection, response);
    }
}

void SseTestServer::respond(Connection *connection, const Response &response)
{
    connection->response = response;
    // A hand-written head carries no length the server knows, so the body goes out raw and is
    // ended only by closing.
    if (!response.head.isEmpty()) {
        connection->response.framing = Framing::close;
    }
    QByteArray head = response.head;
    if (head.isEmpty()) {
        head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (!hasHeaderNamed(response.headers, "Content-Type")) {
            head += "Content-Type: text/event-stream\r\n";
        }
        for (const auto &[name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        if (response.framing == Framing::chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (response.framing == Framing::length) {
            qsizetype length = 0;
            for (const Write &write : response.writes) {
                length += write.bytes.size();
            }
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
    }
    connection->socket->write(response.preamble + head);
    connection->socket->flush();
    writeNext(connection);
}

// Each write gets its own single-shot timer, started after the previous write, so delays add up.
// The socket as timer context cancels pending writes once it is deleted.
void SseTestServer::writeNext(Connection *connection)
{
    if (connection->done) {
        return;
    }
    const Response &response = connection->response;
    if (connection->nextWrite == response.writes.size()) {
        finish(connection);
        return;
    }
    const std::chrono::milliseconds delay = response.writes.at(connection->nextWrite).delay;
    QTimer::singleShot(delay, Qt::PreciseTimer, connection->socket, [this, connection] {
        if (connection->done) {
            return;
        }
        // nextWrite advances before beforeWrite runs, which gets the index of the write about to
        // go out.
        const qsizetype index = connection->nextWrite++;
        const QByteArray &bytes = connection->response.writes.at(index).bytes;
        if (connection->response.beforeWrite) {
            connection->response.beforeWrite(index);
        }
        // Empty writes send nothing, since a zero-size chunk would end a chunked body; they still
        // take their delay.
        if (!bytes.isEmpty()) {
            QTcpSocket *socket = connection->socket;
            if (connection->response.framing == Framing::chunked) {
                // Chunk size is hex: a 26-byte write is sent as 1a, CRLF, the bytes, CRLF.
                socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
            } else {
                socket->write(bytes);
            }
            socket->flush();
        }
        writeNext(connection);
    });
}

// Runs after the last write; only complete emits responseCompleted, and hang and repeatLast leave
// done false, so the client decides when the connection ends.
void SseTestServer::finish(Connection *connection)
{
    switch (connection->response.ending) {
    case Ending::complete:
        if (connection->response.framing == Framing::chunked) {
            connection->socket->write("0\r\n\r\n");
        }
        connection->done = true;
        connection->socket->disconnectFromHost();
        Q_EMIT responseCompleted();
        break;
    // Differs from complete only in skipping the terminating chunk and responseCompleted.
    case Ending::drop:
        connection->done = true;
        connection->socket->disconnectFromHost();
        break;
    case Ending::reset: {
        connection->done = true;
        // Closing with a zero linger time sends RST instead of FIN.
        const linger immediately { 1, 0 };
        connection->socket->flush();
        setsockopt(int(connection->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
        connection->socket->abort();
        break;
    }
    case Ending::hang:
        break;
    case Ending::repeatLast: {
        // Keeps a little queued, so the pace is the client's.
        auto *pump = new QTimer(connection->socket);
        connect(pump, &QTimer::timeout, this, [connection] {
            QTcpSocket *socket = connection->socket;
            // Each 1 ms tick resends the last write while less than 256 KiB is pending, so a
            // client that stops reading stops the pump; the timer dies with its parent socket.
            if (connection->done || socket->bytesToWrite() >= 256 * 1024 || connection->response.writes.isEmpty()) {
                return;
            }
            const QByteArray &bytes = connection->response.writes.constLast().bytes;
            socket->write(connection->response.framing == Framing::chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n"
                                                                            : bytes);
        });
        pump->start(1);
        break;
    }
    }
}
