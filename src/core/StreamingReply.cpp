/*
 * Wraps a QNetworkReply so that a coroutine can await its response head and then its body line by
 * line. Every metaDataChanged, readyRead or finished signal resumes the one coroutine stored in
 * m_waiter. The same signals restart a single-shot watchdog, so the timeout bounds each silence,
 * not the whole exchange. Channel cancellation, the watchdog and refused redirects each abort the
 * reply and set a flag, and error() turns those flags into the reason.
 */
#include "StreamingReply.h"

#include "TranslationStream.h"

#include <QNetworkReply>
#include <QTimer>

#include <coroutine>
#include <utility>

namespace {

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

// Errors of the network layer itself (connection refused or lost, host not
// found, TLS...), as opposed to those Qt derives from an error status.
bool isNetworkLayerError(QNetworkReply::NetworkError error)
{
    // Relies on the numeric order of QNetworkReply::NetworkError: codes below
    // ProxyConnectionRefusedError form the connection-level group.
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

}

StreamingReply::StreamingReply(QNetworkReply *reply, std::chrono::milliseconds timeout, StreamChannel *channel)
    : m_reply(reply), m_watchdog(new QTimer(reply)), m_origin(reply->url())
{
    m_watchdog->setSingleShot(true);
    m_watchdog->setTimerType(Qt::PreciseTimer);
    m_watchdog->setInterval(timeout);
    QObject::connect(m_watchdog, &QTimer::timeout, &m_context, [this] {
        m_timedOut = true;
        abort();
    });
    const auto restartWatchdog = [this] { m_watchdog->start(); };
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_context, restartWatchdog);
    QObject::connect(m_reply, &QNetworkReply::readyRead, &m_context, restartWatchdog);
    QObject::connect(m_reply, &QNetworkReply::uploadProgress, &m_context, restartWatchdog);
    // Stopping on finished keeps the watchdog from later firing on a completed reply.
    QObject::connect(m_reply, &QNetworkReply::finished, m_watchdog, &QTimer::stop);
    QObject::connect(m_reply, &QNetworkReply::redirected, &m_context, [this](const QUrl &target) { followOrRefuseRedirect(target); });
    QObject::connect(channel, &StreamChannel::cancelled, &m_context, [this] {
        m_cancelled = true;
        abort();
    });
    // m_waiter is cleared before resuming, so the coroutine can store a fresh handle if it
    // suspends again during resume().
    const auto resumeWaiter = [this] {
        if (auto waiter = std::exchange(m_waiter, {})) {
            waiter.resume();
        }
    };
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_context, resumeWaiter);
    QObject::connect(m_reply, &QNetworkReply::readyRead, &m_context, resumeWaiter);
    QObject::connect(m_reply, &QNetworkReply::finished, &m_context, resumeWaiter);
    m_watchdog->start();
}

StreamingReply::~StreamingReply()
{
    // Disconnecting first keeps the abort below from resuming a waiter or setting flags on an
    // object being destroyed.
    QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
    m_watchdog->stop();
    // Aborting an unfinished reply closes its connection, so a server
    // still sending learns that nobody reads any more.
    m_reply->abort();
    m_reply->deleteLater();
}

void StreamingReply::abort()
{
    if (!m_reply->isFinished()) {
        m_reply->abort();
    }
}

void StreamingReply::followOrRefuseRedirect(const QUrl &target)
{
    if (isSameOrigin(m_origin, target)) {
        Q_EMIT m_reply->redirectAllowed();
        return;
    }
    m_redirectRefused = true;
    // From here on, statusCode() reports this stored status, so the refused redirect becomes the
    // final response.
    m_redirectStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    abort();
}

QCoro::Task<bool> StreamingReply::waitForResponseHead()
{
    while (!hasFinalHead() && !m_reply->isFinished()) {
        co_await Progress { this };
    }
    // A head that did arrive still counts as failure when cancellation or the timeout ended the
    // wait.
    co_return hasFinalHead() && !m_cancelled && !m_timedOut;
}

bool StreamingReply::hasFinalHead() const
{
    switch (statusCode()) {
    case 0:
        return false;
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        // Qt is about to report the redirect; the head that counts is the
        // one after it, or this one when the redirect is refused.
        return m_redirectRefused || !m_reply->hasRawHeader("Location");
    default:
        return true;
    }
}

int StreamingReply::statusCode() const
{
    if (m_redirectRefused) {
        return m_redirectStatus;
    }
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QCoro::Task<std::optional<QByteArray>> StreamingReply::nextLine()
{
    for (;;) {
        if (m_cancelled || m_timedOut) {
            co_return std::nullopt;
        }
        if (auto line = m_lines.takeLine()) {
            co_return line;
        }
        if (m_reply->isOpen() && m_reply->bytesAvailable() > 0) {
            m_lines.append(m_reply->readAll());
            continue;
        }
        if (m_reply->isFinished()) {
            // At the end, a trailing line without a terminator is still returned, unless the reply
            // failed.
            co_return error() ? std::nullopt : m_lines.takeRest();
        }
        co_await Progress { this };
    }
}

std::optional<StreamError> StreamingReply::error() const
{
    if (m_cancelled) {
        return StreamError::cancelled();
    }
    if (m_timedOut) {
        return StreamError::platform(QStringLiteral("The request timed out."));
    }
    if (!hasFinalHead()) {
        return StreamError::platform(m_reply->errorString());
    }
    if (m_redirectRefused) {
        return std::nullopt;
    }
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError) {
        return std::nullopt;
    }
    const int status = statusCode();
    const bool errorStatus = status != 0 && (status < 200 || status > 299);
    // Qt also flags error statuses. A response that carries such a status without a
    // connection-level failure ends normally here, and its status and body are left for the
    // caller.
    if (errorStatus && !isNetworkLayerError(error)) {
        return std::nullopt;
    }
    return StreamError::platform(m_reply->errorString());
}
