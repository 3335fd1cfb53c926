// The on-device model over a local model service on loopback: how long an
// availability check takes with the service up and down, and what the
// client spends per streamed piece, next to the chat-completions provider
// measured the same way in the same run. The servers run in a thread of
// their own, whose CPU time is left out.
//
// A translation costs a fixed amount besides its pieces (the local
// service's check of its models, the request, the connection), which the
// whole translation's CPU divided by its pieces spreads over them. Each
// path therefore also streams an answer of one piece: what the long answer
// costs beyond it is what the further pieces cost, and the target is on
// that.

#include "LocalModelEndpoint.h"
#include "LocalModelProvider.h"
#include "LocalModelService.h"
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

// Each piece is four characters, so the long answer of 2000 pieces comes to 8000 characters.
const QString piece = u"tok "_s;
constexpr int pieceCount = 2000;
// An odd count gives `median` a true middle value: of 21 sorted runs, it takes the one at index
// 10.
constexpr int rounds = 21;
constexpr int checks = 50;

// Reads whichever CPU clock it is given, the whole process's or the server thread's, as one
// nanosecond count (seconds times 1e9 plus the nanosecond part).
qint64 nanoseconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Takes its vector by value, so sorting leaves the caller's runs in their order. For an even count
// it returns the upper of the two middle values (four values give index 2), and 0 when empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Hands each `TranslatorModel` a provider built by the stored factory, so one benchmark can drive
// any provider through the same model code.
class Owner : public TranslatorModelOwner
{
public:
    explicit Owner(std::function<std::unique_ptr<TranslationProvider>()> make) : m_make(std::move(make)) { }
    std::unique_ptr<TranslationProvider> makeProvider() override { return m_make(); }

private:
    std::function<std::unique_ptr<TranslationProvider>()> m_make;
};

// Client CPU in microseconds of one translation of `pieces` pieces
// streamed in a burst; negative when the run failed.
double clientMicroseconds(TranslatorModelOwner &owner, clockid_t serverClock, int pieces)
{
    // A fresh model for each run, so no output or error from an earlier run carries over.
    TranslatorModel model(owner, Tone::normal, Direction::toHuman);
    model.setInput(u"Let's circle back on the deliverables."_s);
    QEventLoop loop;
    // Quits the loop only on the change to not translating, which ends the run whether it
    // succeeded or failed.
    QObject::connect(&model, &TranslatorModel::isTranslatingChanged, &loop, [&] {
        if (!model.isTranslating()) {
            loop.quit();
        }
    });
    // A cap so that a run that never ends cannot hang the benchmark; such a run then fails the
    // output check below.
    QTimer::singleShot(120s, &loop, &QEventLoop::quit);

    // The servers run inside this process, so their thread's CPU is read over the same span and
    // taken away from the process figure.
    const qint64 processStart = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 serverStart = nanoseconds(serverClock);
    model.translate(false);
    loop.exec();
    const qint64 serverCpu = nanoseconds(serverClock) - serverStart;
    const qint64 processCpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    // A run counts only if it had no error and its output is at most one character short of all
    // pieces joined, e.g. 7999 of 8000 for the long answer.
    if (model.hasError() || model.output().size() < piece.size() * pieces - 1) {
        std::printf("  run failed: %s\n", qPrintable(model.errorMessageText()));
        return -1;
    }
    // Nanoseconds to microseconds.
    return double(processCpu - serverCpu) / 1000.0;
}

// One provider streaming the long answer, and the answer of one piece.
struct Path
{
    // References only, so both owners must outlive the `Path`; `main` keeps them alive across the
    // whole `report` call.
    Owner &full;
    Owner &single;
};

// Declared here so `main` can call it; the definition follows `main` in a second anonymous
// namespace.
void report(Path chat, Path onDevice, const QByteArray &ollamaHost, clockid_t serverClock);

// Milliseconds from starting a check to its end, for each of `count` checks.
std::vector<double> checkTimes(LocalModelService &service, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        // The single-shot connection drops itself after the first `checkFinished`, so connections
        // do not pile up on the service across iterations.
        QObject::connect(&service, &LocalModelService::checkFinished, &loop, &QEventLoop::quit, Qt::SingleShotConnection);
        service.check();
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
    // One server of each kind per length of answer.
    std::vector<SseTestServer *> servers;
    // Two servers each for the chat-completions stream and the local service: one streams the long
    // answer, one a single piece.
    for (int i = 0; i < 4; ++i) {
        servers.push_back(new SseTestServer);
        servers.back()->moveToThread(&serverThread);
    }
    SseTestServer *sseServer = servers[0];
    SseTestServer *ollamaServer = servers[1];
    SseTestServer *singleSseServer = servers[2];
    SseTestServer *singleOllamaServer = servers[3];
    bool listening = true;
    clockid_t serverClock {};
    // Runs in the server thread, where the servers now live. There `listen` is called and
    // `pthread_self` names that thread, whose CPU clock is later subtracted. The blocking
    // connection makes `main` wait, so `listening` and `serverClock` are set before use.
    QMetaObject::invokeMethod(
        ollamaServer,
        [&] {
            for (SseTestServer *server : servers) {
                // `listen()` comes first so that every server is still asked to listen after one
                // has failed.
                listening = server->listen() && listening;
            }
            pthread_getcpuclockid(pthread_self(), &serverClock);
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "the loopback servers could not listen\n");
        return 1;
    }
    // Both local-service servers list the same three models and report the same capability; only
    // the length of their chat stream differs, 2000 pieces or 1.
    for (const auto &[server, pieces] : { std::pair { ollamaServer, pieceCount }, std::pair { singleOllamaServer, 1 } }) {
        server->setAnswer("/api/tags",
            SseTestServer::tags({ { u"nomic-embed-text:latest"_s, u"2025-03-01T09:00:00Z"_s, u"nomic-bert"_s },
                { u"llama3.2:latest"_s, u"2025-02-01T09:00:00Z"_s, u"llama"_s },
                { u"mistral:7b"_s, u"2025-01-01T09:00:00Z"_s, u"llama"_s } }));
        server->setAnswer("/api/show", SseTestServer::show(QStringList { u"completion"_s }));
        server->setFallback(SseTestServer::chat(QStringList(pieces, piece)));
    }
    sseServer->setFallback(SseTestServer::events(QStringList(pieceCount, piece)));
    singleSseServer->setFallback(SseTestServer::events(QStringList { piece }));

    // Shared, so that every provider the owner builds for a translation uses this one service.
    const auto localModel
        = std::make_shared<LocalModelService>(LocalModelEndpoint::baseUrl(QString::fromLatin1(ollamaServer->hostVariable())));
    const auto singleLocalModel
        = std::make_shared<LocalModelService>(LocalModelEndpoint::baseUrl(QString::fromLatin1(singleOllamaServer->hostVariable())));
    // The factories capture by reference; the services and URLs they use are locals of `main` and
    // outlive every owner.
    Owner onDeviceOwner([&] { return std::make_unique<LocalModelProvider>(localModel); });
    Owner singleOnDeviceOwner([&] { return std::make_unique<LocalModelProvider>(singleLocalModel); });
    const QString sseUrl = sseServer->url(u"/v1"_s);
    const QString singleSseUrl = singleSseServer->url(u"/v1"_s);
    Owner chatOwner([&] { return std::make_unique<OpenAICompatibleProvider>(sseUrl, u"bench"_s, QString()); });
    Owner singleChatOwner([&] { return std::make_unique<OpenAICompatibleProvider>(singleSseUrl, u"bench"_s, QString()); });

    // "bench_ondevice ondevice|chat ROUNDS" streams the long answer through
    // one path only, for profiling.
    if (const QStringList arguments = app.arguments(); arguments.size() == 3) {
        // Any argument other than "chat" selects the on-device path. A round count that is not a
        // number gives 0 rounds, and the median of no runs prints as 0.
        Owner &owner = arguments.at(1) == u"chat"_s ? chatOwner : onDeviceOwner;
        std::vector<double> figures;
        for (int round = 0; round < arguments.at(2).toInt(); ++round) {
            figures.push_back(clientMicroseconds(owner, serverClock, pieceCount) / pieceCount);
        }
        std::printf("client %.2f us/piece (median)\n", median(figures));
    } else {
        // With any other number of arguments, the full comparison runs.
        report({ chatOwner, singleChatOwner }, { onDeviceOwner, singleOnDeviceOwner }, ollamaServer->hostVariable(), serverClock);
    }

    for (SseTestServer *server : servers) {
        // The servers live in the server thread, so their deletion is queued to it rather than
        // done from this thread.
        QMetaObject::invokeMethod(server, &QObject::deleteLater);
    }
    serverThread.quit();
    serverThread.wait();
    return 0;
}

namespace {

void report(Path chat, Path onDevice, const QByteArray &ollamaHost, clockid_t serverClock)
{
    std::printf("Availability check (GET /api/tags with three models listed), %d checks each:\n", checks);
    // Listening on port 0 takes a free port, and closing at once leaves a loopback port with
    // nothing listening for the "down" case.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    {
        LocalModelService up(LocalModelEndpoint::baseUrl(QString::fromLatin1(ollamaHost)));
        // Three warm-up checks are discarded before the measured ones.
        checkTimes(up, 3);
        const std::vector<double> times = checkTimes(up, checks);
        // `max_element` is dereferenced without a check; this holds only because `checks` is 50,
        // never zero.
        std::printf("  service up:   median %.2f ms, slowest %.2f ms (%s)\n", median(times), *std::max_element(times.begin(), times.end()),
            up.lastAvailability() == LocalModelAvailability::available ? "available" : "NOT AVAILABLE");
    }
    {
        LocalModelService down(LocalModelEndpoint::baseUrl(u"127.0.0.1:"_s + QString::number(closedPort)));
        checkTimes(down, 3);
        const std::vector<double> times = checkTimes(down, checks);
        std::printf("  service down: median %.2f ms, slowest %.2f ms\n", median(times), *std::max_element(times.begin(), times.end()));
    }

    std::printf("\nClient CPU per streamed piece, %d-character pieces in a burst, median of %d runs each\n", int(piece.size()), rounds);
    std::printf("(whole process minus the servers' thread). Whole: a translation of %d pieces, divided by them;\n", pieceCount);
    std::printf("fixed: a translation of one piece; per piece: what the %d pieces cost beyond it, divided by the %d more.\n", pieceCount,
        pieceCount - 1);
    // Warm up every path: first connections, lazy initialisation.
    for (Owner *owner : { &chat.full, &onDevice.full }) {
        // Warm-up runs are discarded, including any failure among them.
        clientMicroseconds(*owner, serverClock, pieceCount);
    }
    for (Owner *owner : { &chat.single, &onDevice.single }) {
        clientMicroseconds(*owner, serverClock, 1);
    }
    struct Figures
    {
        std::vector<double> full;
        std::vector<double> single;
        // Example: a median of 4000 us for the long run gives 2.00 us whole; with 500 us for the
        // single run, per piece is (4000 − 500) / 1999 ≈ 1.75 us.
        double whole() const { return median(full) / pieceCount; }
        double fixed() const { return median(single); }
        double perPiece() const { return (median(full) - median(single)) / (pieceCount - 1); }
    };
    Figures chatFigures;
    Figures localFigures;
    // The four runs are interleaved in each round, so drift in machine load falls on every path
    // alike.
    for (int round = 0; round < rounds; ++round) {
        chatFigures.full.push_back(clientMicroseconds(chat.full, serverClock, pieceCount));
        localFigures.full.push_back(clientMicroseconds(onDevice.full, serverClock, pieceCount));
        chatFigures.single.push_back(clientMicroseconds(chat.single, serverClock, 1));
        localFigures.single.push_back(clientMicroseconds(onDevice.single, serverClock, 1));
    }
    // False if any measured run returned −1, which marks the target as missed whatever the medians
    // say.
    bool complete = true;
    for (const Figures *figures : { &chatFigures, &localFigures }) {
        for (const std::vector<double> *runs : { &figures->full, &figures->single }) {
            complete = complete && std::none_of(runs->begin(), runs->end(), [](double v) { return v < 0; });
        }
    }
    std::printf("  chat-completions provider: whole %.2f us/piece, per piece %.2f us, fixed %.0f us\n", chatFigures.whole(),
        chatFigures.perPiece(), chatFigures.fixed());
    std::printf("  on-device (local service): whole %.2f us/piece (%.2fx), per piece %.2f us (%.2fx), fixed %.0f us (%.2fx)\n",
        localFigures.whole(), localFigures.whole() / chatFigures.whole(), localFigures.perPiece(),
        localFigures.perPiece() / chatFigures.perPiece(), localFigures.fixed(), localFigures.fixed() / chatFigures.fixed());
    // Example: with chat-completions at 2.00 us per piece, on-device meets the target at 2.50 us
    // or less.
    const bool met = complete && localFigures.perPiece() <= chatFigures.perPiece() * 1.25;
    std::printf("  target: on-device per piece at most the chat-completions figure + 25 %%: %s\n", met ? "met" : "MISSED");
}

}
