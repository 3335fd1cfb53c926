#pragma once

#include "HttpResponseParser.h"
#include "LineSplitter.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

class QObject;
class QTcpSocket;
class QTimer;

// One HTTP/1.1 request whose response body is read line by line (or piece
// by piece) while it arrives, on a connection of its own driven by the
// main thread's event loop (no hand-off to another thread per piece of
// data).
//
// The timeout limits each wait for the exchange to move on: it restarts
// when bytes go out, when the response head arrives and when the reader
// reports progress(). Bytes that bring nothing new (keep-alives) do not
// restart it; they only make the failure nothingNew rather than timedOut.
// Interim (1xx) responses are skipped. Where the request allows it, a
// redirect (301, 302, 307, 308) is followed with the same request, but only
// to the same scheme, host and port, so the headers (an API key among them)
// never reach another server, and at most maximumRedirects times; any other
// redirect is the final response. cancel() closes the connection at once.
//
// Only what the reader asks for is taken from the connection, so a server
// that sends faster than the answer is read waits instead of filling memory.
class HttpExchange
{
public:
    struct Request
    {
        // GET sends no body.
        QByteArray method = QByteArrayLiteral("POST");
        QUrl url;
        // Besides Host and Content-Length, which are added here.
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool followRedirects = true;
        // Never through a proxy: for a server on this machine.
        bool direct = false;
    };

    enum class Failure {
        none,
        cancelled,
        timedOut,
        // Bytes kept arriving, but nothing the reader took as progress.
        nothingNew,
        // No connection came up: refused, unreachable, no such host.
        notConnected,
        // The connection failed once it was up (networkError() says how).
        network,
        tooManyRedirects,
        // A body line beyond LineSplitter::maximumLineLength.
        lineTooLong,
        // What the parser found wrong with the response.
        malformed,
        headTooLarge,
        protocolSwitch,
        // The connection closed before the response was complete
        // (hasHead() tells whether its head had come).
        cutOff,
    };

    static constexpr int maximumRedirects = 10;

    HttpExchange(Request request, std::chrono::milliseconds timeout);
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Waits for the final status. False when the exchange ended without
    // one (failure() says why).
    QCoro::Task<bool> waitForResponseHead();
    bool hasHead() const { return m_parser.hasHead(); }
    int statusCode() const { return m_parser.statusCode(); }

    // The next line of the body without its terminator; nullopt at the end
    // of the body or when reading failed (failure() says which).
    QCoro::Task<std::optional<QByteArray>> nextLine();
    // Whether the line last handed out ended the body without a terminator.
    bool lastLineUnterminated() const { return m_lastLineUnterminated; }

    // The next piece of the body as it arrived, for a reader that does not
    // need lines; nullopt as for nextLine().
    QCoro::Task<std::optional<QByteArray>> nextBytes();

    // The body had neither a length nor chunks: it ended when the
    // connection closed, which a connection reset looks like as well.
    bool bodyEndedWithConnection() const { return m_parser.endsWithConnection(); }

    // The reader found something new in what it read: the timeout restarts.
    void progress();
    // Closes the connection; a waiting reader resumes with `cancelled`.
    void cancel();
    // Called once the connection is up and the request went out.
    void setConnectedHandler(std::function<void()> handler) { m_connectedHandler = std::move(handler); }
    bool hasConnected() const { return m_connected; }

    // Why reading stopped, when it was not the end of the response.
    Failure failure() const;
    // The socket's own words for notConnected and network.
    const QString &networkError() const { return m_networkError; }
    std::chrono::milliseconds timeout() const;

    // "60 seconds", for texts about the timeout; tests shorten it to
    // fractions of one.
    static QString seconds(std::chrono::milliseconds bound);

private:
    // Suspends until the connection makes progress. The caller checks what
    // changed.
    struct Progress
    {
        HttpExchange *reply;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { reply->m_waiter = handle; }
        void await_resume() const noexcept { }
    };

    void open(const QUrl &url);
    void closeSocket();
    void sendRequest();
    // Moves what the connection holds into the parser; false when there
    // was nothing.
    bool pull();
    void connectionClosed();
    void stop(Failure failure);
    void resumeWaiter();
    bool followRedirect();

    Request m_request;
    QUrl m_url;
    // Context of every connection and the watchdog's parent; deleted later,
    // because this object may go while one of its signals is being emitted.
    QObject *m_context;
    QTimer *m_watchdog;
    QTcpSocket *m_socket = nullptr;
    HttpResponseParser m_parser;
    LineSplitter m_lines;
    std::coroutine_handle<> m_waiter;
    Failure m_failure = Failure::none;
    QString m_networkError;
    int m_redirects = 0;
    bool m_receivedSinceProgress = false;
    bool m_closed = false;
    bool m_connected = false;
    std::function<void()> m_connectedHandler;
    bool m_lastLineUnterminated = false;
};
