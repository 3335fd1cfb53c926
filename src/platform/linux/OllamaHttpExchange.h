#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <utility>

class QTcpSocket;

// One HTTP/1.1 request to the local model service on a connection of its
// own, driven by the main thread's event loop; the response body is decoded
// (chunked, with a length, or up to the close) as it arrives. No proxy and
// no redirect: nothing but the service's own address is ever reached.
class OllamaHttpExchange : public QObject
{
    Q_OBJECT

public:
    enum class Failure {
        none,
        // Refused, or the address cannot be reached.
        notConnected,
        // The connection ended before the response did.
        cutOff,
        // Not an HTTP response this client reads.
        malformed,
    };

    // Connects at once. A null body sends a GET, any other a JSON POST.
    OllamaHttpExchange(const QUrl &url, const QByteArray &body, QObject *parent = nullptr);
    ~OllamaHttpExchange() override;

    // 0 until the response head has arrived.
    int status() const { return m_status; }
    // The body bytes decoded since the last call.
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }
    Failure failure() const { return m_failure; }

    // Closes the connection at once; nothing is signalled any more.
    void abort();

Q_SIGNALS:
    // The connection is up and the request went out.
    void connected();
    // The head, or more of the body, has arrived.
    void received();
    // The response is complete, or failure() says why it is not.
    void finished();

private:
    enum class State {
        connecting,
        head,
        chunkSize,
        chunkData,
        chunkEnd,
        trailers,
        length,
        untilClose,
        // The whole response has arrived.
        complete,
        // Ended and signalled, or aborted.
        finished,
    };

    void readSocket();
    // False when the exchange ended (and this object may be gone).
    bool feed(QByteArray data);
    bool parseHead(QByteArray &rest);
    bool takeLine(QByteArrayView &data, QByteArray &line);
    void socketClosed();
    void finish(Failure failure);

    QTcpSocket *m_socket;
    QByteArray m_request;
    State m_state = State::connecting;
    Failure m_failure = Failure::none;
    int m_status = 0;
    QByteArray m_head;
    qsizetype m_headScanned = 0;
    QByteArray m_line;
    qint64 m_remaining = 0;
    QByteArray m_body;
};
