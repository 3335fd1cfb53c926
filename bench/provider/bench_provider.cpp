// Streams many small events from a loopback server, running in its own
// thread, through the chat-completions provider into a TranslatorModel,
// and prints what the client spends per event and how long an event takes
// from leaving the server to changing the model's output.

#include "OpenAICompatibleProvider.h"
#include "SseTestServer.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Every event carries the same number of characters, so the length of the
// output tells which event it shows.
const QString token = u"tok "_s;

qint64 nanoseconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

class Owner : public TranslatorModelOwner
{
public:
    explicit Owner(QString baseURL) : m_baseURL(std::move(baseURL)) { }

    std::unique_ptr<TranslationProvider> makeProvider() override
    {
        return std::make_unique<OpenAICompatibleProvider>(m_baseURL, u"bench"_s, u"sk-bench-key"_s);
    }

private:
    QString m_baseURL;
};

struct Figures
{
    double clientMicrosecondsPerEvent = 0;
    double mainThreadMicrosecondsPerEvent = 0;
    double medianLatencyMicroseconds = 0;
    double wallMilliseconds = 0;
    bool complete = false;
};

enum class Pace {
    // As fast as the server can write: many events per network read.
    burst,
    // One event per millisecond: each event is its own network read.
    paced,
};

Figures run(SseTestServer &server, clockid_t serverClock, int eventCount, Pace pace)
{
    const auto sent = std::make_unique<std::atomic<qint64>[]>(eventCount + 1);
    SseTestServer::Response response = SseTestServer::events(QStringList(eventCount, token), pace == Pace::paced ? 1ms : 0ms);
    response.beforeWrite
        = [sent = sent.get()](qsizetype index) { sent[index].store(nanoseconds(CLOCK_MONOTONIC), std::memory_order_relaxed); };
    server.enqueue(response);

    Owner owner(server.url(u"/v1"_s));
    TranslatorModel model(owner, Tone::normal, Direction::toHuman);
    model.setInput(u"Let's circle back on the deliverables."_s);

    std::vector<std::pair<qint64, qsizetype>> changes;
    changes.reserve(eventCount + 2);
    QObject::connect(&model, &TranslatorModel::outputChanged, &model,
        [&] { changes.emplace_back(nanoseconds(CLOCK_MONOTONIC), model.output().size()); });
    QEventLoop loop;
    QObject::connect(&model, &TranslatorModel::isTranslatingChanged, &loop, [&] {
        if (!model.isTranslating()) {
            loop.quit();
        }
    });
    QTimer::singleShot(120s, &loop, &QEventLoop::quit);

    const qint64 wallStart = nanoseconds(CLOCK_MONOTONIC);
    const qint64 mainStart = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const qint64 processStart = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 serverStart = nanoseconds(serverClock);
    model.translate(false);
    loop.exec();
    const qint64 serverCpu = nanoseconds(serverClock) - serverStart;
    const qint64 processCpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const qint64 mainCpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
    const qint64 wall = nanoseconds(CLOCK_MONOTONIC) - wallStart;

    Figures figures;
    figures.clientMicrosecondsPerEvent = double(processCpu - serverCpu) / 1000.0 / eventCount;
    figures.mainThreadMicrosecondsPerEvent = double(mainCpu) / 1000.0 / eventCount;
    figures.wallMilliseconds = double(wall) / 1e6;

    std::vector<qint64> latencies;
    latencies.reserve(eventCount);
    qsizetype lastEvent = -1;
    for (const auto &[time, length] : changes) {
        if (length % token.size() != 0) {
            continue;
        }
        const qsizetype event = length / token.size() - 1;
        if (event <= lastEvent || event >= eventCount) {
            continue;
        }
        lastEvent = event;
        latencies.push_back(time - sent[event].load(std::memory_order_relaxed));
    }
    figures.complete = !model.hasError() && qsizetype(latencies.size()) == eventCount;
    if (!latencies.empty()) {
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
        figures.medianLatencyMicroseconds = double(latencies[latencies.size() / 2]) / 1000.0;
    }
    if (model.hasError()) {
        std::printf("  run failed: %s\n", qPrintable(model.errorMessageText()));
    }
    return figures;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QThread serverThread;
    serverThread.setObjectName(u"server"_s);
    serverThread.start();
    auto *server = new SseTestServer;
    server->moveToThread(&serverThread);
    bool listening = false;
    clockid_t serverClock {};
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen();
            pthread_getcpuclockid(pthread_self(), &serverClock);
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "the loopback server could not listen\n");
        return 1;
    }

    // Warm up: the first connection, lazy initialisation.
    run(*server, serverClock, 200, Pace::burst);

    // "bench_provider burst|paced COUNT" runs one scenario, for profiling.
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3) {
        const Pace pace = arguments.at(1) == u"paced"_s ? Pace::paced : Pace::burst;
        const Figures figures = run(*server, serverClock, arguments.at(2).toInt(), pace);
        std::printf("client %.2f us/event, main thread %.2f us/event, median latency %.0f us, wall %.0f ms\n",
            figures.clientMicrosecondsPerEvent, figures.mainThreadMicrosecondsPerEvent, figures.medianLatencyMicroseconds,
            figures.wallMilliseconds);
        QMetaObject::invokeMethod(server, &QObject::deleteLater);
        serverThread.quit();
        serverThread.wait();
        return 0;
    }

    std::printf("Chat-completions provider into a TranslatorModel, %d-character events from a loopback server.\n", int(token.size()));
    std::printf("burst: the server writes as fast as it can (many events per network read); CPU targets apply here.\n");
    std::printf("paced: one event per millisecond (one network read each); the latency target applies here.\n");
    std::printf("client CPU = the whole process minus the server's thread (so it includes Qt's HTTP thread);\n");
    std::printf("latency = from the event's bytes leaving the server to the model's output changing.\n\n");
    std::printf("%-6s %7s %15s %15s %15s %9s\n", "pace", "events", "client CPU/ev", "main CPU/ev", "median latency", "wall");

    bool allMet = true;
    const auto check = [&allMet](const char *target, bool met) {
        allMet = allMet && met;
        std::printf("       target: %s: %s\n", target, met ? "met" : "MISSED");
    };
    for (const Pace pace : { Pace::burst, Pace::paced }) {
        Figures small;
        for (const int count : { 2000, 20000 }) {
            const Figures figures = run(*server, serverClock, count, pace);
            std::printf("%-6s %7d %12.2f us %12.2f us %12.0f us %6.0f ms%s\n", pace == Pace::burst ? "burst" : "paced", count,
                figures.clientMicrosecondsPerEvent, figures.mainThreadMicrosecondsPerEvent, figures.medianLatencyMicroseconds,
                figures.wallMilliseconds, figures.complete ? "" : "  INCOMPLETE RUN");
            allMet = allMet && figures.complete;
            if (count == 2000) {
                small = figures;
            }
            if (pace == Pace::burst && count == 2000) {
                check("client CPU per event at 2,000 events <= 25 us", figures.clientMicrosecondsPerEvent <= 25.0);
            }
            if (pace == Pace::burst && count == 20000) {
                const double ratio = figures.clientMicrosecondsPerEvent / small.clientMicrosecondsPerEvent;
                std::printf("       per-event cost at 20,000 events / at 2,000: %.2fx\n", ratio);
                check("at most 3x (no quadratic growth)", ratio <= 3.0);
            }
            if (pace == Pace::paced && count == 2000) {
                // Not counted as a miss: each event then costs a network read's
                // wake-ups on two threads, which no parsing change can remove.
                std::printf("       client CPU per event with one network read each: %.2f us (%s the 25 us of the burst target)\n",
                    figures.clientMicrosecondsPerEvent, figures.clientMicrosecondsPerEvent <= 25.0 ? "within" : "OVER");
            }
            if (pace == Pace::paced) {
                check("median latency <= 1 ms", figures.medianLatencyMicroseconds <= 1000.0);
            }
        }
    }

    QMetaObject::invokeMethod(server, &QObject::deleteLater);
    serverThread.quit();
    serverThread.wait();
    std::printf("\n%s\n", allMet ? "burst CPU, growth and latency targets met" : "some targets missed");
    return 0;
}
