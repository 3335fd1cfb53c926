/*
 * Implements the channel between a provider and the coroutine that reads its answer. The producer
 * pushes through StreamWriter and the consumer awaits TranslationStream::next(); both hold the
 * same StreamChannel by shared pointer, so whichever side lives longer keeps it. A push or end
 * only records state and queues the consumer's resumption on the event loop. A consumer's cancel
 * empties the buffer, ends the channel with a cancellation error and signals the producer.
 */
#include "TranslationStream.h"

void StreamChannel::push(const QString &element)
{
    // After an end or a cancel, further elements are dropped, so the consumer never gets anything
    // after nullopt.
    if (m_ended || m_cancelled) {
        return;
    }
    m_buffer.push_back(element);
    resumeConsumerLater();
}

void StreamChannel::end(std::optional<StreamError> error)
{
    // Only the first end counts: a later finish() or the guard's end cannot overwrite an error
    // already set.
    if (m_ended || m_cancelled) {
        return;
    }
    m_ended = true;
    m_error = std::move(error);
    resumeConsumerLater();
}

void StreamChannel::cancel()
{
    if (m_cancelled) {
        return;
    }
    // Taken before the end below, so cancelled() is emitted only while the producer had not yet
    // finished.
    const bool producerRunning = !m_ended;
    m_cancelled = true;
    m_buffer.clear();
    if (!m_ended) {
        m_ended = true;
        m_error = StreamError::cancelled();
    }
    resumeConsumerLater();
    if (producerRunning) {
        Q_EMIT cancelled();
    }
}

void StreamChannel::resumeConsumerLater()
{
    // With no suspended consumer nothing needs resuming, as await_ready sees the buffer or end
    // next time; the flag folds several pushes in one turn into one queued resumption.
    if (!m_waiter || m_resumeScheduled) {
        return;
    }
    m_resumeScheduled = true;
    // The waiting consumer's awaiter keeps the channel alive until then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeScheduled = false;
            // Cleared before resuming, since the resumed coroutine may suspend again and store a
            // new handle.
            if (auto waiter = std::exchange(m_waiter, {})) {
                waiter.resume();
            }
        },
        Qt::QueuedConnection);
}

TranslationStream::NextAwaiter::NextAwaiter(std::shared_ptr<StreamChannel> channel) : m_channel(std::move(channel))
{
}

bool TranslationStream::NextAwaiter::await_ready() const
{
    return !m_channel->m_buffer.empty() || m_channel->m_ended;
}

void TranslationStream::NextAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_channel->m_waiter = handle;
}

std::optional<QString> TranslationStream::NextAwaiter::await_resume()
{
    // Empty here means the channel has ended, so the consumer gets nullopt and reads error().
    if (m_channel->m_buffer.empty()) {
        return std::nullopt;
    }
    QString element = std::move(m_channel->m_buffer.front());
    m_channel->m_buffer.pop_front();
    Q_EMIT m_channel->elementTaken();
    return element;
}

TranslationStream::TranslationStream(std::shared_ptr<StreamChannel> channel) : m_channel(std::move(channel))
{
}

TranslationStream &TranslationStream::operator=(TranslationStream &&other) noexcept
{
    if (this != &other) {
        // The stream being replaced is cancelled first, so its producer stops rather than running
        // unread.
        cancel();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

TranslationStream::~TranslationStream()
{
    cancel();
}

TranslationStream::NextAwaiter TranslationStream::next()
{
    return NextAwaiter(m_channel);
}

std::optional<StreamError> TranslationStream::error() const
{
    return m_channel->m_error;
}

void TranslationStream::cancel()
{
    // A moved-from stream has no channel, so its destructor does nothing.
    if (m_channel) {
        m_channel->cancel();
    }
}

struct StreamWriter::EndGuard
{
    std::shared_ptr<StreamChannel> channel;
    // Ends the stream normally when the last writer copy goes; end() ignores this after an
    // explicit finish or fail.
    ~EndGuard() { channel->end(std::nullopt); }
};

StreamWriter::StreamWriter(std::shared_ptr<StreamChannel> channel)
    : m_channel(channel)
    // Built in place: a temporary guard would end the stream as it goes.
    , m_guard(new EndGuard { std::move(channel) })
{
}

void StreamWriter::yield(const QString &element)
{
    m_channel->push(element);
}

void StreamWriter::finish()
{
    m_channel->end(std::nullopt);
}

void StreamWriter::fail(const StreamError &error)
{
    m_channel->end(error);
}

bool StreamWriter::isCancelled() const
{
    return m_channel->isCancelled();
}

bool StreamWriter::hasUntakenElements() const
{
    return !m_channel->m_buffer.empty();
}

std::pair<TranslationStream, StreamWriter> makeTranslationStream()
{
    auto channel = std::make_shared<StreamChannel>();
    return { TranslationStream(channel), StreamWriter(channel) };
}
