#include "PipeTransfer.h"

#include <QCoroSignal>
#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A socket notifier's activation as a plain signal, which coroutines await.
class FdReady : public QObject
{
    Q_OBJECT

public:
    FdReady(int fd, QSocketNotifier::Type type) : m_notifier(fd, type)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &FdReady::ready);
    }

Q_SIGNALS:
    void ready();

private:
    QSocketNotifier m_notifier;
};

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
    ~Fd() { ::close(m_fd); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::chrono::milliseconds left(PipeTransfer::Deadline deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}

QCoro::Task<std::optional<QByteArray>> PipeTransfer::readAll(int fd, Deadline deadline, qsizetype maxBytes)
{
    const Fd pipe(fd);
    FdReady readable(fd, QSocketNotifier::Read);
    QByteArray data;
    for (;;) {
        // Read straight into the buffer, which grows in place: an append
        // would copy the whole of it each time it grows. One byte past the
        // bound is enough to tell a writer that sends too much.
        const qsizetype have = data.size();
        const qsizetype wanted = std::min<qsizetype>(64 * 1024, maxBytes - have + 1);
        data.resize(have + wanted);
        const ssize_t count = ::read(pipe.get(), data.data() + have, size_t(wanted));
        const int error = errno;
        data.resize(have + std::max<qsizetype>(count, 0));
        if (count > 0) {
            // A writer that never stops keeps the pipe full, so the deadline
            // is checked after every read, not only while waiting.
            if (data.size() > maxBytes || std::chrono::steady_clock::now() >= deadline) {
                co_return std::nullopt;
            }
            continue;
        }
        if (count == 0) {
            co_return data;
        }
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN && error != EWOULDBLOCK) {
            co_return std::nullopt;
        }
        const std::chrono::milliseconds remaining = left(deadline);
        if (remaining.count() <= 0) {
            co_return std::nullopt;
        }
        auto waiting = qCoro(&readable, &FdReady::ready, remaining);
        const auto ready = co_await std::move(waiting);
        if (!ready) {
            co_return std::nullopt;
        }
    }
}

QCoro::Task<bool> PipeTransfer::writeAll(int fd, QByteArray bytes, Deadline deadline)
{
    const Fd pipe(fd);
    FdReady writable(fd, QSocketNotifier::Write);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(pipe.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (count >= 0) {
            written += count;
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            co_return false;
        }
        const std::chrono::milliseconds remaining = left(deadline);
        if (remaining.count() <= 0) {
            co_return false;
        }
        auto waiting = qCoro(&writable, &FdReady::ready, remaining);
        const auto ready = co_await std::move(waiting);
        if (!ready) {
            co_return false;
        }
    }
    co_return true;
}

#include "PipeTransfer.moc"
