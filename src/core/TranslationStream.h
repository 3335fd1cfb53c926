#pragma once

#include "StreamError.h"

#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

// The state shared by a stream's producer and its consumer. Elements are
// buffered without bound and handed out in order. The consumer is resumed
// from the event loop, never from inside the producer's call.
class StreamChannel : public QObject
{
    Q_OBJECT

public:
    bool isCancelled() const { return m_cancelled; }
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    // The consumer stopped listening; the producer should stop its work.
    void cancelled();
    // The consumer took an element; emitted as it takes it.
    void elementTaken();

private:
    friend class TranslationStream;
    friend class StreamWriter;

    void push(const QString &element);
    void end(std::optional<StreamError> error);
    void cancel();
    void resumeConsumerLater();

    std::deque<QString> m_buffer;
    std::optional<StreamError> m_error;
    bool m_ended = false;
    bool m_cancelled = false;
    std::coroutine_handle<> m_waiter;
    bool m_resumeScheduled = false;
};

// The consumer's end of a provider's stream. Dropping it, or calling
// cancel(), stops the producer.
class TranslationStream
{
public:
    class NextAwaiter
    {
    public:
        explicit NextAwaiter(std::shared_ptr<StreamChannel> channel);
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> handle);
        std::optional<QString> await_resume();

    private:
        std::shared_ptr<StreamChannel> m_channel;
    };

    explicit TranslationStream(std::shared_ptr<StreamChannel> channel);
    TranslationStream(TranslationStream &&other) noexcept = default;
    TranslationStream &operator=(TranslationStream &&other) noexcept;
    TranslationStream(const TranslationStream &) = delete;
    TranslationStream &operator=(const TranslationStream &) = delete;
    ~TranslationStream();

    // co_await next(): the next element, or nullopt once the stream has
    // ended (normally, or with error()).
    NextAwaiter next();

    // Set when the stream ended with an error; a cancelled stream reports
    // a cancellation error.
    std::optional<StreamError> error() const;

    // The consumer stops listening.
    void cancel();

private:
    std::shared_ptr<StreamChannel> m_channel;
};

// The producer's end. Copies share one stream; when the last copy goes
// away without an explicit end, the stream ends normally.
class StreamWriter
{
public:
    explicit StreamWriter(std::shared_ptr<StreamChannel> channel);

    void yield(const QString &element);
    void finish();
    void fail(const StreamError &error);

    bool isCancelled() const;
    // Whether an element yielded earlier still waits for the consumer.
    bool hasUntakenElements() const;
    // Emits cancelled() when the consumer stops listening.
    StreamChannel *channel() const { return m_channel.get(); }

private:
    struct EndGuard;
    std::shared_ptr<StreamChannel> m_channel;
    std::shared_ptr<EndGuard> m_guard;
};

std::pair<TranslationStream, StreamWriter> makeTranslationStream();
