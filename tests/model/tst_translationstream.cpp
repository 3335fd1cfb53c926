/*
 * Unit tests for TranslationStream and its StreamWriter, which makeTranslationStream builds as a
 * pair. Each test drives the writer by hand with yield, fail and finish, while a coroutine
 * consumer pulls elements through next() until it gets an empty optional. The tests pin down
 * several behaviours: buffered and live elements arrive in order; dropping the last writer copy
 * ends the stream normally; a failure ends it with an error and drops later writes; and the
 * consumer is resumed only from the event loop. StreamChannel::cancelled must fire exactly once
 * when the consumer cancels or drops the stream, and never once the producer has finished.
 */
#include "QuickTry.h"
#include "TranslationError.h"
#include "TranslationStream.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

class TestTranslationStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversEverythingInOrder();
    void endsWithErrorAfterElements();
    void resumesConsumerFromEventLoop();
    void consumerCancelReachesProducer_data();
    void consumerCancelReachesProducer();
    void noCancelSignalAfterProducerEnded();
};

namespace {

// Records what consume() received; ended turns true only after next() returned an empty optional,
// so tests poll it to know the stream closed.
struct Consumer
{
    QStringList elements;
    bool ended = false;
};

// Reads the stream to its end.
QCoro::Task<> consume(TranslationStream &stream, Consumer &consumer)
{
    for (;;) {
        // An empty optional marks every kind of end, normal, failed or cancelled; the reason is
        // read afterwards from stream.error().
        std::optional<QString> element = co_await stream.next();
        if (!element) {
            break;
        }
        consumer.elements.append(*element);
    }
    consumer.ended = true;
}

}

void TestTranslationStream::deliversEverythingInOrder()
{
    auto [stream, firstWriter] = makeTranslationStream();
    // Held in an optional so that reset() can destroy the last writer copy at a chosen point in
    // the test.
    auto writer = std::make_optional(std::move(firstWriter));
    // Produced before anyone listens, and while the consumer waits.
    writer->yield(QStringLiteral("L"));
    writer->yield(QStringLiteral("La"));
    writer->yield(QStringLiteral("Lay"));
    Consumer consumer;
    // The task is not awaited; it suspends inside next() and is resumed later by the stream.
    consume(stream, consumer);
    writer->yield(QStringLiteral("Layo"));
    {
        // Dropping one copy of the writer does not end the stream.
        const StreamWriter copy = *writer;
        Q_UNUSED(copy);
    }
    // Lets the consumer drain the buffered elements, so the next yield reaches a consumer that is
    // already waiting.
    QTest::qWait(10);
    writer->yield(QStringLiteral("Layoffs."));
    QVERIFY(!consumer.ended);
    // The last copy gone without an end: a normal end.
    writer.reset();

    TRY_VERIFY(consumer.ended);
    QCOMPARE(consumer.elements,
        QStringList(
            { QStringLiteral("L"), QStringLiteral("La"), QStringLiteral("Lay"), QStringLiteral("Layo"), QStringLiteral("Layoffs.") }));
    QCOMPARE(stream.error(), std::nullopt);
}

void TestTranslationStream::endsWithErrorAfterElements()
{
    auto [stream, writer] = makeTranslationStream();
    Consumer consumer;
    consume(stream, consumer);
    writer.yield(QStringLiteral("Lay"));
    writer.yield(QStringLiteral("Layoff"));
    writer.fail(TranslationError::http(401, QStringLiteral("Unauthorized")));
    // Written after fail(): it must not be delivered, and the finish() after it must not replace
    // the error.
    writer.yield(QStringLiteral("Layoffs."));
    writer.finish();

    TRY_VERIFY(consumer.ended);
    QCOMPARE(consumer.elements, QStringList({ QStringLiteral("Lay"), QStringLiteral("Layoff") }));
    QVERIFY(stream.error().has_value());
    QCOMPARE(stream.error()->description(), QStringLiteral("The AI endpoint returned HTTP 401. Unauthorized"));
    QVERIFY(!stream.error()->isCancellation());
}

void TestTranslationStream::resumesConsumerFromEventLoop()
{
    auto [stream, writer] = makeTranslationStream();
    Consumer consumer;
    consume(stream, consumer);
    writer.yield(QStringLiteral("Lay"));
    writer.finish();
    // Never from inside the producer's call.
    QVERIFY(consumer.elements.isEmpty());
    TRY_VERIFY(consumer.ended);
    QCOMPARE(consumer.elements, QStringList({ QStringLiteral("Lay") }));
}

void TestTranslationStream::consumerCancelReachesProducer_data()
{
    QTest::addColumn<bool>("dropStream");

    QTest::newRow("cancel") << false;
    QTest::newRow("drop the stream") << true;
}

void TestTranslationStream::consumerCancelReachesProducer()
{
    QFETCH(bool, dropStream);

    auto [stream, writer] = makeTranslationStream();
    // Kept on the heap so the "drop the stream" row can destroy the consumer side with reset().
    auto consumerStream = std::make_unique<TranslationStream>(std::move(stream));
    QSignalSpy cancelled(writer.channel(), &StreamChannel::cancelled);
    writer.yield(QStringLiteral("Lay"));
    Consumer consumer;
    if (!dropStream) {
        consume(*consumerStream, consumer);
        TRY_COMPARE(consumer.elements, QStringList({ QStringLiteral("Lay") }));
    }

    if (dropStream) {
        consumerStream.reset();
    } else {
        consumerStream->cancel();
    }

    // Checked without waiting: the signal comes synchronously from cancel() or from the stream's
    // destruction.
    QCOMPARE(cancelled.size(), 1);
    QVERIFY(writer.isCancelled());
    writer.yield(QStringLiteral("Layoffs."));
    writer.fail(TranslationError::blocked());
    if (!dropStream) {
        TRY_VERIFY(consumer.ended);
        QCOMPARE(consumer.elements, QStringList({ QStringLiteral("Lay") }));
        QVERIFY(consumerStream->error().has_value());
        QVERIFY(consumerStream->error()->isCancellation());
        // A second cancel, like the writes above made after cancellation, must not emit the signal
        // again.
        consumerStream->cancel();
    }
    QCOMPARE(cancelled.size(), 1);
}

void TestTranslationStream::noCancelSignalAfterProducerEnded()
{
    auto [stream, writer] = makeTranslationStream();
    auto consumerStream = std::make_unique<TranslationStream>(std::move(stream));
    QSignalSpy cancelled(writer.channel(), &StreamChannel::cancelled);
    writer.yield(QStringLiteral("Lay"));
    writer.finish();
    // Dropping the stream after finish() is not a cancellation.
    consumerStream.reset();
    QCOMPARE(cancelled.size(), 0);
}

QTEST_GUILESS_MAIN(TestTranslationStream)
#include "tst_translationstream.moc"
