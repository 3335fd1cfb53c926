#pragma once

#include "HttpResponseParser.h"
#include "SseLineSplitter.h"
#include "StreamError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <optional>
#include <utility>

class QObject;
class QTcpSocket;
class QTimer;
class StreamChannel;

// One HTTP/1.1 POST whose response body is read line by line while it
// arrives, on a connection of its own driven by the main thread's event
// loop (no hand-off to another thread per piece of data).
//
// The timeout limits each wait for the exchange to move on: it restarts
// when bytes go out, when the response head arrives and when the reader
// reports progress(). Bytes that bring nothing new (keep-alives) do not
// restart it; they only make the failure say that the server sent nothing
// new rather than that the request timed out. Interim (1xx) responses are
// skipped. A redirect (301, 302, 307, 308) is followed with the same
// request, but only to the same scheme, host and port, so the headers (the
// API key among them) never reach another server, and at most
// maximumRedirects times; any other redirect is the final response. When `channel` reports that its consumer
// stopped listening, the connection is closed at once.
//
// Only what the reader asks for is taken from the connection, so a server
// that sends faster than the answer is read waits instead of filling memory.
class StreamingReply
{
public:
    struct Request
    {
        QUrl url;
        // Besides Host and Content-Length, which are added here.
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    static constexpr int maximumRedirects = 10;

    StreamingReply(Request request, std::chrono::milliseconds timeout, StreamChannel *channel);
    ~StreamingReply();
    StreamingReply(const StreamingReply &) = delete;
    StreamingReply &operator=(const StreamingReply &) = delete;

    // Waits for the final status. False when the exchange ended without
    // one (error() says why).
    QCoro::Task<bool> waitForResponseHead();
    int statusCode() const { return m_parser.statusCode(); }

    // The next line of the body without its terminator; nullopt at the end
    // of the body or when reading failed (error() says which).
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

    // Why reading stopped, when it was not the end of the response.
    std::optional<StreamError> error() const;

private:
    enum class Failure {
        none,
        cancelled,
        timedOut,
        // Bytes kept arriving, but nothing the reader took as progress.
        nothingNew,
        network,
        tooManyRedirects,
        lineTooLong,
    };

    // Suspends until the connection makes progress. The caller checks what
    // changed.
    struct Progress
    {
        StreamingReply *reply;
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
    QPointer<StreamChannel> m_channel;
    QTcpSocket *m_socket = nullptr;
    HttpResponseParser m_parser;
    SseLineSplitter m_lines;
    std::coroutine_handle<> m_waiter;
    Failure m_failure = Failure::none;
    QString m_networkError;
    int m_redirects = 0;
    bool m_receivedSinceProgress = false;
    bool m_closed = false;
    bool m_lastLineUnterminated = false;
};
