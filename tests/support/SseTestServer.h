#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP server that answers every request with a scripted
// response, for both protocols the providers speak: chat-completions
// events, and the local model service's API as it is documented (GET
// /api/tags lists the models, POST /api/show tells what one can do, POST
// /api/chat streams one JSON object per line). A response is its status, headers, and body bytes written piece by piece
// with delays, ending normally, with the connection dropped or reset
// mid-body, or never. Streamed bodies use chunked transfer encoding, as
// real servers do, so a dropped connection is visible to the client; a
// response may also be framed by its length or by the connection's end,
// or be written entirely by hand.
//
// It lives in the thread it was created in (or moved to); requests(),
// enqueue() and setFallback() may be called from any thread.
class SseTestServer : public QObject
{
    Q_OBJECT

public:
    struct Write
    {
        std::chrono::milliseconds delay { 0 };
        QByteArray bytes;
    };

    enum class Ending {
        complete,
        // The connection is closed before the body is complete.
        drop,
        // The connection is reset (TCP RST) after the writes.
        reset,
        // Nothing more is sent and the connection stays open.
        hang,
        // The last write again and again, as fast as the client reads.
        repeatLast,
    };

    enum class Framing {
        chunked,
        // A Content-Length header with the length of all writes.
        length,
        // Neither: the body ends when the connection closes.
        close,
    };

    struct Response
    {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QList<Write> writes;
        Framing framing = Framing::chunked;
        Ending ending = Ending::complete;
        // Sent before the head (interim responses such as 103 Early Hints).
        QByteArray preamble;
        // When set, sent instead of the head that the members above
        // describe, and the writes go out as they are (no chunks).
        QByteArray head;
        // Called in the server's thread just before write number `index` goes out.
        std::function<void(qsizetype index)> beforeWrite;
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        bool hasHeader(QByteArrayView name) const;
        // The value after the colon and one space, untrimmed otherwise.
        QByteArray header(QByteArrayView name) const;
    };

    // One data line carrying a chat-completions chunk with this content,
    // followed by the blank line that ends an event.
    static QByteArray contentEvent(const QString &content);
    // A stream of content events, one write each, then the end marker.
    static Response events(const QStringList &contents, std::chrono::milliseconds delay = {});
    // An error status with a plain body sent at once.
    static Response status(int code, const QByteArray &body);

    // The local model service's answers.
    struct Model
    {
        QString name;
        QString modifiedAt;
        QString family;
    };
    // The list of local models.
    static Response tags(const QList<Model> &models);
    // A model's details; `capabilities` absent as older services send them.
    static Response show(const std::optional<QStringList> &capabilities);
    // One line of a streamed chat answer, with the model's thinking if any.
    static QByteArray chatLine(const QString &content, bool done = false, const QString &thinking = {});
    // A streamed chat answer: one line per piece, one write each, then the
    // closing line with done true.
    static Response chat(const QStringList &pieces, std::chrono::milliseconds delay = {});
    // `body` cut into writes of `size` bytes.
    static Response split(const QByteArray &body, qsizetype size);

    explicit SseTestServer(QObject *parent = nullptr);
    ~SseTestServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    // The same, speaking TLS with the self-signed certificate for 127.0.0.1
    // kept beside this file, which no client trusts.
    bool listenWithUntrustedCertificate();
    // Answers as soon as anything arrives, without reading a request (for
    // clients that speak something else, such as TLS).
    void setAnswerAtOnce(bool atOnce);
    // Stops listening; connections already made go on.
    void close();
    quint16 port() const;
    QString url(const QString &path = {}) const;
    // The value of OLLAMA_HOST that names this server.
    QByteArray hostVariable() const;

    // Responses are served in order; once they are used up, the fallback.
    void enqueue(const Response &response);
    void setFallback(const Response &response);
    // Every request for `target` gets this response, before the queue.
    void setAnswer(const QByteArray &target, const Response &response);
    // Requests are read but never answered.
    void setSilent(bool silent);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &target) const;
    int connectionCount() const;

Q_SIGNALS:
    void requestReceived(const SseTestServer::Request &request);
    // The client closed the connection before the response was complete.
    void clientClosedEarly();
    void responseCompleted();

private:
    struct Connection;

    void accept();
    void readRequest(Connection *connection);
    void respond(Connection *connection, const Response &response);
    void writeNext(Connection *connection);
    void finish(Connection *connection);

    QTcpServer *m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    mutable QMutex m_mutex;
    QList<Response> m_queue;
    Response m_fallback;
    QList<std::pair<QByteArray, Response>> m_answers;
    bool m_silent = false;
    QList<Request> m_requests;
    int m_connectionCount = 0;
    bool m_answerAtOnce = false;
};
