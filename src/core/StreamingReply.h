#pragma once

#include "SseLineSplitter.h"
#include "StreamError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <optional>

class QNetworkReply;
class QTimer;
class StreamChannel;

// An HTTP reply whose body is read line by line while it arrives.
//
// The timeout limits each wait for more data: it restarts whenever the
// head or body bytes arrive. A redirect is followed only to the same
// scheme, host and port, so request headers (the API key among them) never
// reach another server; any other redirect ends the body at once, and the
// redirect's status is what the caller sees. When `channel` reports that
// its consumer stopped listening, the transfer is aborted, which closes
// the connection.
class StreamingReply
{
public:
    // Takes ownership of the reply.
    StreamingReply(QNetworkReply *reply, std::chrono::milliseconds timeout, StreamChannel *channel);
    ~StreamingReply();
    StreamingReply(const StreamingReply &) = delete;
    StreamingReply &operator=(const StreamingReply &) = delete;

    // Waits until the status is known. False when the transfer ended
    // without one (error() says why).
    QCoro::Task<bool> waitForResponseHead();
    int statusCode() const;

    // The next line without its terminator; nullopt at the end of the body
    // or when the transfer failed (error() says which).
    QCoro::Task<std::optional<QByteArray>> nextLine();

    // Why reading stopped, when it was not the end of the body; always set
    // when no head came. An error reply's own status is not a failure of
    // the transfer.
    std::optional<StreamError> error() const;

private:
    // Suspends until the reply makes progress: the head, body bytes, or its
    // end. The caller checks what changed.
    struct Progress
    {
        StreamingReply *reply;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { reply->m_waiter = handle; }
        void await_resume() const noexcept { }
    };

    bool hasFinalHead() const;
    void abort();
    void followOrRefuseRedirect(const QUrl &target);

    QNetworkReply *m_reply;
    QObject m_context;
    // A child of the reply, which is deleted later: the task may end, and
    // this object go, while the timer is still emitting.
    QTimer *m_watchdog;
    SseLineSplitter m_lines;
    QUrl m_origin;
    std::coroutine_handle<> m_waiter;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_redirectRefused = false;
    int m_redirectStatus = 0;
};
