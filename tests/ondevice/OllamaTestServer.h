#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP server that speaks the local model service's API as it
// is documented: GET /api/tags lists the models, POST /api/chat streams one
// JSON object per line with chunked transfer encoding. Answers are
// scripted: written piece by piece, then ended normally, by dropping the
// connection, by never ending, or by repeating the last piece until the
// client goes away. One request per connection.
//
// It lives in the thread it was created in (or moved to); the setters and
// requests() may be called from any thread.
class OllamaTestServer : public QObject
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
        drop,
        hang,
        // The last write again and again, as fast as the client reads.
        repeatLast,
    };

    struct Reply
    {
        int status = 200;
        QList<Write> writes;
        Ending ending = Ending::complete;
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };

    struct Model
    {
        QString name;
        QString modifiedAt;
        QString family;
    };

    // The list of local models.
    static Reply tags(const QList<Model> &models);
    // One line of a streamed chat answer.
    static QByteArray chatLine(const QString &content, bool done = false);
    // A streamed chat answer: one line per piece, one write each, then the
    // closing line with done true.
    static Reply chat(const QStringList &pieces, std::chrono::milliseconds delay = {});
    // `body` cut into writes of `size` bytes.
    static Reply split(const QByteArray &body, qsizetype size);
    static Reply status(int code, const QByteArray &body);

    explicit OllamaTestServer(QObject *parent = nullptr);
    ~OllamaTestServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    void close();
    quint16 port() const;
    // The value of OLLAMA_HOST that names this server.
    QByteArray hostVariable() const;

    // Every GET /api/tags gets this reply.
    void setTags(const Reply &reply);
    // POST /api/chat requests get these replies in order, then the fallback.
    void enqueueChat(const Reply &reply);
    void setChatFallback(const Reply &reply);
    // Requests are read but never answered.
    void setSilent(bool silent);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &target) const;

Q_SIGNALS:
    void requestReceived(const OllamaTestServer::Request &request);
    // The client closed a connection before its reply was complete.
    void clientClosedEarly();

private:
    struct Connection;

    void accept();
    void readRequest(Connection *connection);
    void respond(Connection *connection);
    void writeNext(Connection *connection);
    void writeChunk(Connection *connection, const QByteArray &bytes);
    void finish(Connection *connection);

    QTcpServer *m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    mutable QMutex m_mutex;
    Reply m_tags;
    QList<Reply> m_chatQueue;
    Reply m_chatFallback;
    bool m_silent = false;
    QList<Request> m_requests;
};
