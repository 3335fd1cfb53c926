#include "QuickTry.h"
#include "WorkerThread.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr char stuckWorkerArgument[] = "--quit-with-a-shared-worker-stuck";

// The program run by processEndsWithASharedWorkerStuck: its application
// object goes while a shared worker is inside a call that never returns.
int quitWithASharedWorkerStuck(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    WorkerThread &worker = WorkerThread::shared(QStringLiteral("Stuck"));
    worker.setStopLimit(100ms);
    worker.run([] {
        for (;;) {
            std::this_thread::sleep_for(1h);
        }
    });
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

QCoro::Task<std::optional<int>> awaitWithin(WorkerThread::Call<int> call, std::chrono::milliseconds limit)
{
    co_return co_await call.within(limit);
}

QCoro::Task<int> awaitCall(WorkerThread::Call<int> call)
{
    co_return co_await call;
}

// A call that waits until it is let go. So that a wait without a bound shows
// as a failure rather than a hang, it is let go after 5 s at the latest.
class BlockedCall
{
public:
    BlockedCall()
        : m_watchdog([this] {
            m_done.tryAcquire(1, 5000);
            m_release->release();
        })
    {
    }
    ~BlockedCall()
    {
        letGo();
        m_watchdog.join();
    }

    void letGo() { m_done.release(); }
    // Runs on the worker.
    std::function<int()> body() const
    {
        return [release = m_release] {
            release->acquire();
            return 0;
        };
    }

private:
    QSemaphore m_done;
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    std::thread m_watchdog;
};

}

class TestWorkerThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundedWaitGivesUpWithoutTheResult_data();
    void boundedWaitGivesUpWithoutTheResult();
    void endingWaitsForQuickCallsAndLeavesAStuckOne_data();
    void endingWaitsForQuickCallsAndLeavesAStuckOne();
    void processEndsWithASharedWorkerStuck();
};

void TestWorkerThread::boundedWaitGivesUpWithoutTheResult_data()
{
    QTest::addColumn<bool>("stuck");
    // How long the caller waits: a call that comes back takes 50 ms.
    QTest::addColumn<int>("limitMs");
    QTest::newRow("comes back in time") << false << 300;
    QTest::newRow("does not come back") << true << 100;
}

void TestWorkerThread::boundedWaitGivesUpWithoutTheResult()
{
    QFETCH(bool, stuck);
    QFETCH(int, limitMs);
    WorkerThread worker(QStringLiteral("Test"));
    BlockedCall blocked;
    const std::function<int()> body = stuck ? blocked.body() : [] {
        std::this_thread::sleep_for(50ms);
        return 42;
    };

    const std::optional<int> result = QCoro::waitFor(awaitWithin(worker.run(body), std::chrono::milliseconds(limitMs)));
    QCOMPARE(result, stuck ? std::nullopt : std::optional(42));
    QCOMPARE(worker.isBusy(), stuck);

    // The late result is dropped; the calls after it get their own.
    blocked.letGo();
    QCOMPARE(QCoro::waitFor(awaitCall(worker.run([] { return 7; }))), 7);
    QVERIFY(!worker.isBusy());
}

void TestWorkerThread::endingWaitsForQuickCallsAndLeavesAStuckOne_data()
{
    QTest::addColumn<bool>("stuck");
    QTest::newRow("quick calls finish first") << false;
    QTest::newRow("a call that does not return is left") << true;
}

void TestWorkerThread::endingWaitsForQuickCallsAndLeavesAStuckOne()
{
    QFETCH(bool, stuck);
    BlockedCall blocked;
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto worker = std::make_unique<WorkerThread>(QStringLiteral("Test"));
    if (stuck) {
        // Waited out in full: the program's 300 ms would only make it longer.
        worker->setStopLimit(100ms);
        worker->run(blocked.body());
    }
    for (int i = 0; i < 3; ++i) {
        worker->run([finished] {
            std::this_thread::sleep_for(30ms);
            return finished->fetch_add(1) + 1;
        });
    }

    QElapsedTimer ending;
    ending.start();
    worker.reset();
    qInfo("ended in %lld ms", ending.elapsed());
    QVERIFY(ending.elapsed() < 3000);
    QCOMPARE(finished->load(), stuck ? 0 : 3);

    // Let go, the thread left behind finishes what was queued behind it.
    blocked.letGo();
    if (stuck) {
        TRY_COMPARE(finished->load(), 3);
    }
}

void TestWorkerThread::processEndsWithASharedWorkerStuck()
{
    QProcess program;
    QElapsedTimer running;
    running.start();
    program.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(stuckWorkerArgument) });
    const bool ended = program.waitForFinished(5000);
    qInfo("ended after %lld ms", running.elapsed());
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], stuckWorkerArgument) == 0) {
        return quitWithASharedWorkerStuck(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestWorkerThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workerthread.moc"
