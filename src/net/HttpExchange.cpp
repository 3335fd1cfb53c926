/*
 * Runs one HTTP/1.1 request over its own plain or TLS socket, pulling received bytes into an
 * HttpResponseParser and, for nextLine(), through a LineSplitter. Socket signals and a single-shot
 * watchdog, all connected through m_context, only set flags and resume the one coroutine parked in
 * m_waiter; the coroutines themselves pull bytes, check the parser and decide what to return.
 * stop() records the first failure, closes the socket and wakes the waiter, so every wait loop
 * checks m_failure first. A followed redirect reopens the connection through open(), keeping the
 * request and redirect count.
 */
#include "HttpExchange.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <utility>

namespace {

// What the connection buffers for us at most; a reader that falls behind
// leaves the rest to TCP's own flow control.
constexpr qint64 readBufferSize = 64 * 1024;

bool isTls(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

int port(const QUrl &url)
{
    return url.port(isTls(url) ? 443 : 80);
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 307 || status == 308;
}

QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // A host containing ':' is an IPv6 address, which the Host header needs in brackets, as in
    // [::1]:8080.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url.port() != -1) {
        host += ':' + QByteArray::number(url.port());
    }
    return host;
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    return target;
}

}

HttpExchange::HttpExchange(Request request, std::chrono::milliseconds timeout)
    : m_request(std::move(request)), m_context(new QObject), m_watchdog(new QTimer(m_context))
{
    m_watchdog->setSingleShot(true);
    m_watchdog->setTimerType(Qt::PreciseTimer);
    m_watchdog->setInterval(timeout);
    // When the timer runs out, bytes seen since the last progress() make the failure nothingNew
    // rather than timedOut; the timer also covers connecting, since it starts before open().
    QObject::connect(
        m_watchdog, &QTimer::timeout, m_context, [this] { stop(m_receivedSinceProgress ? Failure::nothingNew : Failure::timedOut); });
    m_watchdog->start();
    open(m_request.url);
}

HttpExchange::~HttpExchange()
{
    m_watchdog->stop();
    // Closing an unfinished exchange closes its connection, so a server
    // still sending learns that nobody reads any more.
    closeSocket();
    m_context->deleteLater();
}

void HttpExchange::open(const QUrl &url)
{
    // Called for the first request and again for each followed redirect, so the previous
    // connection and parsed response are discarded before the new one starts.
    closeSocket();
    m_url = url;
    m_parser = HttpResponseParser();
    m_closed = false;
    m_connected = false;
    m_receivedSinceProgress = false;

    QTcpSocket *socket = isTls(url) ? new QSslSocket : new QTcpSocket;
    m_socket = socket;
    socket->setReadBufferSize(readBufferSize);
    if (m_request.direct) {
        socket->setProxy(QNetworkProxy::NoProxy);
    }
    // Only marks that bytes came and wakes the reader; nothing is read here, so data stays in the
    // socket until a coroutine pulls it.
    QObject::connect(socket, &QIODevice::readyRead, m_context, [this] {
        m_receivedSinceProgress = true;
        resumeWaiter();
    });
    // Each written chunk restarts the timeout, so a large body that uploads slowly does not time
    // out while it is still going out.
    QObject::connect(socket, &QIODevice::bytesWritten, m_context, [this] { m_watchdog->start(); });
    QObject::connect(socket, &QAbstractSocket::disconnected, m_context, [this] { connectionClosed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_context, [this](QAbstractSocket::SocketError error) {
        // A close by the server (or a reset, which sockets report the
        // same way) is for the response's framing to judge.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            connectionClosed();
            return;
        }
        // m_connected is set only once the connection came up, which separates a refused or
        // unresolved connection from one that failed later.
        m_networkError = m_socket->errorString();
        stop(m_connected ? Failure::network : Failure::notConnected);
    });
    if (auto *tlsSocket = qobject_cast<QSslSocket *>(socket)) {
        QObject::connect(tlsSocket, &QSslSocket::encrypted, m_context, [this] { sendRequest(); });
        tlsSocket->connectToHostEncrypted(url.host(), quint16(port(url)));
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, m_context, [this] { sendRequest(); });
        socket->connectToHost(url.host(), quint16(port(url)));
    }
}

void HttpExchange::closeSocket()
{
    if (!m_socket) {
        return;
    }
    // Disconnected before abort() so the signals abort() may emit no longer reach this exchange;
    // deleted later because the socket may be inside one of its own signals.
    QObject::disconnect(m_socket, nullptr, m_context, nullptr);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void HttpExchange::sendRequest()
{
    m_connected = true;
    m_watchdog->start();
    QByteArray head = m_request.method + ' ' + requestTarget(m_url) + " HTTP/1.1\r\nHost: " + hostHeader(m_url) + "\r\n";
    for (const auto &[name, value] : std::as_const(m_request.headers)) {
        head += name + ": " + value + "\r\n";
    }
    // Any method but GET states its length, so an empty POST body still sends Content-Length: 0.
    if (m_request.method != "GET") {
        head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
    }
    m_socket->write(head + "\r\n" + m_request.body);
    if (m_connectedHandler) {
        m_connectedHandler();
    }
}

bool HttpExchange::pull()
{
    if (!m_socket || !m_socket->isOpen() || m_socket->bytesAvailable() <= 0) {
        return false;
    }
    m_parser.feed(m_socket->read(readBufferSize));
    return true;
}

void HttpExchange::connectionClosed()
{
    // Both disconnected and a RemoteHostClosedError may report the same close; only the first is
    // handled, and none after stop() has removed the socket.
    if (m_closed || !m_socket) {
        return;
    }
    m_closed = true;
    // What is still buffered came before the close.
    while (pull()) { }
    m_parser.closeReceived();
    resumeWaiter();
}

void HttpExchange::stop(Failure failure)
{
    if (m_failure == Failure::none) {
        m_failure = failure;
    }
    m_watchdog->stop();
    closeSocket();
    resumeWaiter();
}

void HttpExchange::cancel()
{
    stop(Failure::cancelled);
}

void HttpExchange::progress()
{
    // After a failure the watchdog stays stopped, so a late progress() cannot restart it.
    if (m_failure != Failure::none) {
        return;
    }
    m_receivedSinceProgress = false;
    m_watchdog->start();
}

void HttpExchange::resumeWaiter()
{
    // The handle is cleared before resuming, because the resumed coroutine may suspend again and
    // store a new one in m_waiter.
    if (auto waiter = std::exchange(m_waiter, {})) {
        waiter.resume();
    }
}

bool HttpExchange::followRedirect()
{
    // True means the current head was consumed: either a new request is under way or the exchange
    // has stopped.
    if (!m_request.followRedirects || !isFollowedRedirect(m_parser.statusCode())) {
        return false;
    }
    const std::optional<QByteArray> location = m_parser.header("Location");
    if (!location) {
        return false;
    }
    QUrl target = m_url.resolved(QUrl::fromEncoded(*location));
    target.setFragment(QString());
    if (!target.isValid() || !isSameOrigin(m_url, target)) {
        return false;
    }
    // Ten redirects are followed; an eleventh fails the exchange instead of being returned as the
    // response.
    if (m_redirects == maximumRedirects) {
        stop(Failure::tooManyRedirects);
        return true;
    }
    ++m_redirects;
    open(target);
    return true;
}

QCoro::Task<bool> HttpExchange::waitForResponseHead()
{
    for (;;) {
        if (m_failure != Failure::none) {
            co_return false;
        }
        if (m_parser.hasHead()) {
            progress();
            if (followRedirect()) {
                continue;
            }
            co_return true;
        }
        if (m_parser.state() == HttpResponseParser::State::failed) {
            co_return false;
        }
        if (pull()) {
            continue;
        }
        co_await Progress { this };
    }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextLine()
{
    for (;;) {
        if (m_failure != Failure::none) {
            co_return std::nullopt;
        }
        // Split lines are handed out before the parser's state is checked, so lines received
        // before the body's end or a parse failure still reach the reader.
        if (auto line = m_lines.takeLine()) {
            co_return line;
        }
        if (m_lines.overflowed()) {
            stop(Failure::lineTooLong);
            co_return std::nullopt;
        }
        if (m_parser.hasBody()) {
            m_lines.append(m_parser.takeBody());
            continue;
        }
        // At the end of the body an unterminated tail becomes the last line: a body "a\nb" yields
        // "a", then "b" with lastLineUnterminated() true, then nullopt.
        if (m_parser.state() == HttpResponseParser::State::complete) {
            std::optional<QByteArray> rest = m_lines.takeRest();
            if (m_lines.overflowed()) {
                stop(Failure::lineTooLong);
                co_return std::nullopt;
            }
            if (rest) {
                m_lastLineUnterminated = true;
            }
            co_return rest;
        }
        if (m_parser.state() == HttpResponseParser::State::failed) {
            co_return std::nullopt;
        }
        if (pull()) {
            continue;
        }
        co_await Progress { this };
    }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextBytes()
{
    for (;;) {
        if (m_failure != Failure::none) {
            co_return std::nullopt;
        }
        if (m_parser.hasBody()) {
            co_return m_parser.takeBody();
        }
        if (m_parser.state() != HttpResponseParser::State::body) {
            co_return std::nullopt;
        }
        if (pull()) {
            continue;
        }
        co_await Progress { this };
    }
}

HttpExchange::Failure HttpExchange::failure() const
{
    if (m_failure != Failure::none) {
        return m_failure;
    }
    switch (m_parser.failure()) {
    case HttpResponseParser::Failure::none:
        break;
    case HttpResponseParser::Failure::malformed:
        return Failure::malformed;
    case HttpResponseParser::Failure::headTooLarge:
        return Failure::headTooLarge;
    case HttpResponseParser::Failure::protocolSwitch:
        return Failure::protocolSwitch;
    case HttpResponseParser::Failure::cutOff:
        return Failure::cutOff;
    }
    return Failure::none;
}

std::chrono::milliseconds HttpExchange::timeout() const
{
    return m_watchdog->intervalAsDuration();
}

QString HttpExchange::seconds(std::chrono::milliseconds bound)
{
    // 1000 ms gives "1 second", 1500 ms "1.5 seconds", 60000 ms "60 seconds".
    const double seconds = std::chrono::duration<double>(bound).count();
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}
