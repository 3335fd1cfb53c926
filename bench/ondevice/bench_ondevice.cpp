// The on-device model over a local model service on loopback: how long an
// availability check takes with the service up and down, and what the
// client spends per streamed piece, next to the chat-completions provider
// measured the same way in the same run. Both servers run in a thread of
// their own, whose CPU time is left out.

#include "AppleIntelligenceProvider.h"
#include "OllamaEndpoint.h"
#include "OllamaOnDeviceModel.h"
#include "OllamaService.h"
#include "OllamaTestServer.h"
#include "OpenAICompatibleProvider.h"
#include "SseTestServer.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString piece = u"tok "_s;
constexpr int pieceCount = 2000;
constexpr int rounds = 7;
constexpr int checks = 50;

qint64 nanoseconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

class Owner : public TranslatorModelOwner
{
public:
    explicit Owner(std::function<std::unique_ptr<TranslationProvider>()> make) : m_make(std::move(make)) { }
    std::unique_ptr<TranslationProvider> makeProvider() override { return m_make(); }

private:
    std::function<std::unique_ptr<TranslationProvider>()> m_make;
};

// Client CPU per piece of one translation streamed in a burst; negative
// when the run failed.
double clientMicrosecondsPerPiece(TranslatorModelOwner &owner, clockid_t serverClock)
{
    TranslatorModel model(owner, Tone::normal, Direction::toHuman);
    model.setInput(u"Let's circle back on the deliverables."_s);
    QEventLoop loop;
    QObject::connect(&model, &TranslatorModel::isTranslatingChanged, &loop, [&] {
        if (!model.isTranslating()) {
            loop.quit();
        }
    });
    QTimer::singleShot(120s, &loop, &QEventLoop::quit);

    const qint64 processStart = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 serverStart = nanoseconds(serverClock);
    model.translate(false);
    loop.exec();
    const qint64 serverCpu = nanoseconds(serverClock) - serverStart;
    const qint64 processCpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    if (model.hasError() || model.output().size() < piece.size() * pieceCount - 1) {
        std::printf("  run failed: %s\n", qPrintable(model.errorMessageText()));
        return -1;
    }
    return double(processCpu - serverCpu) / 1000.0 / pieceCount;
}

void report(Owner &chatOwner, Owner &onDeviceOwner, const QByteArray &ollamaHost, clockid_t serverClock);

// Milliseconds from starting a check to its end, for each of `count` checks.
std::vector<double> checkTimes(OllamaService &service, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        service.afterCheck(&loop, [&loop] { loop.quit(); });
        loop.exec();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QThread serverThread;
    serverThread.start();
    auto *sseServer = new SseTestServer;
    auto *ollamaServer = new OllamaTestServer;
    sseServer->moveToThread(&serverThread);
    ollamaServer->moveToThread(&serverThread);
    bool listening = false;
    clockid_t serverClock {};
    QMetaObject::invokeMethod(
        ollamaServer,
        [&] {
            listening = sseServer->listen() && ollamaServer->listen();
            pthread_getcpuclockid(pthread_self(), &serverClock);
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "the loopback servers could not listen\n");
        return 1;
    }
    ollamaServer->setTags(OllamaTestServer::tags({ { u"nomic-embed-text:latest"_s, u"2025-03-01T09:00:00Z"_s, u"nomic-bert"_s },
        { u"llama3.2:latest"_s, u"2025-02-01T09:00:00Z"_s, u"llama"_s }, { u"mistral:7b"_s, u"2025-01-01T09:00:00Z"_s, u"llama"_s } }));
    ollamaServer->setChatFallback(OllamaTestServer::chat(QStringList(pieceCount, piece)));
    sseServer->setFallback(SseTestServer::events(QStringList(pieceCount, piece)));

    OllamaOnDeviceModel onDevice(OllamaEndpoint::baseUrl(QString::fromLatin1(ollamaServer->hostVariable())), OllamaLimits());
    Owner onDeviceOwner([&] { return std::make_unique<AppleIntelligenceProvider>(&onDevice); });
    const QString sseUrl = sseServer->url(u"/v1"_s);
    Owner chatOwner([&] { return std::make_unique<OpenAICompatibleProvider>(sseUrl, u"bench"_s, QString()); });

    // "bench_ondevice ondevice|chat ROUNDS" streams through one path only, for profiling.
    if (const QStringList arguments = app.arguments(); arguments.size() == 3) {
        Owner &owner = arguments.at(1) == u"chat"_s ? chatOwner : onDeviceOwner;
        std::vector<double> figures;
        for (int round = 0; round < arguments.at(2).toInt(); ++round) {
            figures.push_back(clientMicrosecondsPerPiece(owner, serverClock));
        }
        std::printf("client %.2f us/piece (median)\n", median(figures));
    } else {
        report(chatOwner, onDeviceOwner, ollamaServer->hostVariable(), serverClock);
    }

    QMetaObject::invokeMethod(sseServer, &QObject::deleteLater);
    QMetaObject::invokeMethod(ollamaServer, &QObject::deleteLater);
    serverThread.quit();
    serverThread.wait();
    return 0;
}

namespace {

void report(Owner &chatOwner, Owner &onDeviceOwner, const QByteArray &ollamaHost, clockid_t serverClock)
{
    std::printf("Availability check (GET /api/tags with three models listed), %d checks each:\n", checks);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    {
        OllamaService up(OllamaEndpoint::baseUrl(QString::fromLatin1(ollamaHost)), OllamaLimits());
        checkTimes(up, 3);
        const std::vector<double> times = checkTimes(up, checks);
        std::printf("  service up:   median %.2f ms, slowest %.2f ms (%s)\n", median(times), *std::max_element(times.begin(), times.end()),
            up.availability() == OnDeviceAvailability::available ? "available" : "NOT AVAILABLE");
    }
    {
        OllamaService down(OllamaEndpoint::baseUrl(u"127.0.0.1:"_s + QString::number(closedPort)), OllamaLimits());
        checkTimes(down, 3);
        const std::vector<double> times = checkTimes(down, checks);
        std::printf("  service down: median %.2f ms, slowest %.2f ms\n", median(times), *std::max_element(times.begin(), times.end()));
    }

    std::printf("\nClient CPU per streamed piece, %d %d-character pieces in a burst, median of %d runs each\n", pieceCount,
        int(piece.size()), rounds);
    std::printf("(whole process minus the servers' thread):\n");
    // Warm up both paths: first connections, lazy initialisation.
    clientMicrosecondsPerPiece(chatOwner, serverClock);
    clientMicrosecondsPerPiece(onDeviceOwner, serverClock);
    std::vector<double> chat;
    std::vector<double> local;
    for (int round = 0; round < rounds; ++round) {
        chat.push_back(clientMicrosecondsPerPiece(chatOwner, serverClock));
        local.push_back(clientMicrosecondsPerPiece(onDeviceOwner, serverClock));
    }
    const bool complete = std::none_of(chat.begin(), chat.end(), [](double v) { return v < 0; })
        && std::none_of(local.begin(), local.end(), [](double v) { return v < 0; });
    const double chatFigure = median(chat);
    const double localFigure = median(local);
    std::printf("  chat-completions provider: %.2f us/piece\n", chatFigure);
    std::printf("  on-device (local service): %.2f us/piece (%.2fx)\n", localFigure, localFigure / chatFigure);
    const bool met = complete && localFigure <= chatFigure * 1.25;
    std::printf("  target: on-device at most the chat-completions figure + 25 %%: %s\n", met ? "met" : "MISSED");
}

}
