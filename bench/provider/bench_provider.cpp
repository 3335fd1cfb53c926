// What a streamed answer costs, from a loopback server running in its own
// thread:
//
// 1. in process, through the chat-completions provider into a
//    TranslatorModel: CPU per event and latency, for a burst and a paced
//    stream, and how the cost grows with the length of the answer;
// 2. side by side against the same stream: `tralvento translate`, a small
//    Python client (standard library only) and curl, each a process of its
//    own whose CPU time is read from the kernel: per-event CPU for a burst
//    and a paced stream, the start-up of a one-event answer, and the CPU and
//    peak memory of long answers;
// 3. the shared libraries each program loads.
//
// "bench_provider burst|paced COUNT [CHARACTERS]" runs one in-process scenario
// (events of CHARACTERS characters each), for profiling.

#include "OpenAICompatibleProvider.h"
#include "SseTestServer.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

// Declared here because POSIX leaves it to the program. `runProcess` passes it to each spawned
// client, and `linkedLibraryCount` copies its entries after its own extra variable.
extern char **environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Every event carries the same number of characters, so the length of the
// output tells which event it shows.
const QString token = u"tok "_s;

// Folds the clock's seconds and nanoseconds into one count. For example, 2 s and 500 ns give
// 2,000,000,500. It serves the monotonic clock, this thread's and this process's CPU clocks, and
// the server thread's CPU clock. The result of clock_gettime is not checked, so a failed read
// gives zero.
qint64 nanoseconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Hands the model a provider aimed at the loopback server. The answer limit is chosen per run: the
// in-process long-answer runs raise it to 64 MiB.
class Owner : public TranslatorModelOwner
{
public:
    Owner(QString baseURL, qsizetype answerLimit) : m_baseURL(std::move(baseURL)), m_answerLimit(answerLimit) { }

    // Builds a new provider on each call. The model name and key are fixed strings, and the
    // loopback server is what receives them.
    std::unique_ptr<TranslationProvider> makeProvider() override
    {
        auto provider = std::make_unique<OpenAICompatibleProvider>(m_baseURL, u"bench"_s, u"sk-bench-key"_s);
        provider->answerLimit = m_answerLimit;
        return provider;
    }

private:
    QString m_baseURL;
    qsizetype m_answerLimit;
};

// The loopback server, in a thread of its own so that its work is not
// counted as the client's.
class ServerThread
{
public:
    // The thread is started before the server is moved into it, so the blocking call below has a
    // running event loop to execute in. Without that, the blocking call would never return. The
    // lambda runs in the server thread, so pthread_self() there names that thread, and m_clock
    // becomes its CPU clock. Because the call blocks, m_listening and m_clock are set before the
    // constructor returns.
    ServerThread()
    {
        m_thread.setObjectName(u"server"_s);
        m_thread.start();
        m_server = new SseTestServer;
        m_server->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_server,
            [this] {
                m_listening = m_server->listen();
                pthread_getcpuclockid(pthread_self(), &m_clock);
            },
            Qt::BlockingQueuedConnection);
    }

    // The server's deletion is queued to its own thread. Then that thread's loop is told to quit,
    // and this thread waits for it to end.
    ~ServerThread()
    {
        QMetaObject::invokeMethod(m_server, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }

    bool isListening() const { return m_listening; }
    SseTestServer &server() { return *m_server; }
    clockid_t clock() const { return m_clock; }

private:
    QThread m_thread;
    SseTestServer *m_server = nullptr;
    bool m_listening = false;
    // The server thread's CPU clock. `runInProcess` subtracts it from the process's CPU time to
    // leave the client's share.
    clockid_t m_clock {};
};

// Hands SseTestServer::events `eventCount` copies of the same content, with `delay` passed on as
// the pause. A paced run gets 1 ms here and a burst gets 0 ms.
SseTestServer::Response stream(const QString &content, int eventCount, std::chrono::milliseconds delay)
{
    return SseTestServer::events(QStringList(eventCount, content), delay);
}

enum class Pace {
    // As fast as the server can write: many events per network read.
    burst,
    // One event per millisecond: each event is its own network read.
    paced,
};

struct Figures
{
    // The whole process's CPU minus the server thread's, in microseconds, per event. It includes
    // any thread of the process besides the main one.
    double clientMicrosecondsPerEvent = 0;
    // Only the CPU of the thread running the event loop, per event.
    double mainThreadMicrosecondsPerEvent = 0;
    // Stays 0 when no output change could be matched to an event.
    double medianLatencyMicroseconds = 0;
    double clientMilliseconds = 0;
    double wallMilliseconds = 0;
    // True only when the model reports no error and its final output equals the content repeated
    // and trimmed.
    bool complete = false;
};

// One answer streamed into a TranslatorModel in this process.
Figures runInProcess(ServerThread &server, const QString &content, int eventCount, Pace pace, qsizetype answerLimit)
{
    // There is one slot per event index, plus one more (eventCount + 1 in all). The server's
    // thread writes the slots just before it sends each event, and this thread reads them once the
    // loop has ended, so they are atomics.
    const auto sent = std::make_unique<std::atomic<qint64>[]>(eventCount + 1);
    SseTestServer::Response response = stream(content, eventCount, pace == Pace::paced ? 1ms : 0ms);
    // The hook captures the raw array pointer, so `sent` must stay alive while the server still
    // writes this answer. The loop below waits for the translation to end before `sent` goes out
    // of scope.
    response.beforeWrite
        = [sent = sent.get()](qsizetype index) { sent[index].store(nanoseconds(CLOCK_MONOTONIC), std::memory_order_relaxed); };
    server.server().enqueue(response);

    Owner owner(server.server().url(u"/v1"_s), answerLimit);
    TranslatorModel model(owner, Tone::normal, Direction::toHuman);
    model.setInput(u"Let's circle back on the deliverables."_s);

    // Each entry is a moment and the output's length at that moment. Reserving space up front
    // keeps reallocation out of the measured handler.
    std::vector<std::pair<qint64, qsizetype>> changes;
    changes.reserve(eventCount + 2);
    QObject::connect(&model, &TranslatorModel::outputChanged, &model,
        [&] { changes.emplace_back(nanoseconds(CLOCK_MONOTONIC), model.output().size()); });
    QEventLoop loop;
    // The loop ends when translating stops, whether by finishing or by an error.
    QObject::connect(&model, &TranslatorModel::isTranslatingChanged, &loop, [&] {
        if (!model.isTranslating()) {
            loop.quit();
        }
    });
    // A ceiling, so a stalled stream ends the run instead of hanging the bench.
    QTimer::singleShot(300s, &loop, &QEventLoop::quit);

    // The clocks are read in one order here and in the reverse order after the loop, so each
    // interval encloses the ones read inside it.
    const qint64 wallStart = nanoseconds(CLOCK_MONOTONIC);
    const qint64 mainStart = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const qint64 processStart = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 serverStart = nanoseconds(server.clock());
    model.translate(false);
    loop.exec();
    const qint64 serverCpu = nanoseconds(server.clock()) - serverStart;
    const qint64 processCpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const qint64 mainCpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
    const qint64 wall = nanoseconds(CLOCK_MONOTONIC) - wallStart;

    Figures figures;
    // For example, 60 ms of process CPU with 20 ms of it in the server thread leaves 40 ms. Over
    // 2,000 events that is 20 µs per event.
    figures.clientMilliseconds = double(processCpu - serverCpu) / 1e6;
    figures.clientMicrosecondsPerEvent = double(processCpu - serverCpu) / 1000.0 / eventCount;
    figures.mainThreadMicrosecondsPerEvent = double(mainCpu) / 1000.0 / eventCount;
    figures.wallMilliseconds = double(wall) / 1e6;

    // Latency of the events the model showed as they came (with many
    // events per read, only the last of each read is shown).
    std::vector<qint64> latencies;
    latencies.reserve(eventCount);
    qsizetype lastEvent = -1;
    for (const auto &[time, length] : changes) {
        // A length that is not a whole number of events cannot be tied to one event, so it is
        // skipped.
        if (length % content.size() != 0) {
            continue;
        }
        // With the four-character token, a length of 12 means three events have arrived, so this
        // change shows event 2.
        const qsizetype event = length / content.size() - 1;
        // Only events that move forward are kept. A change that shows an earlier or the same event
        // is skipped, as is an index at or past `eventCount`.
        if (event <= lastEvent || event >= eventCount) {
            continue;
        }
        lastEvent = event;
        latencies.push_back(time - sent[event].load(std::memory_order_relaxed));
    }
    // For example, three events of "tok " give "tok tok tok", without the trailing space.
    const QString expected = content.repeated(eventCount).trimmed();
    figures.complete = !model.hasError() && model.output() == expected;
    if (!latencies.empty()) {
        // Places the middle element without a full sort. For an even count this takes the upper of
        // the two middle values.
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
        figures.medianLatencyMicroseconds = double(latencies[latencies.size() / 2]) / 1000.0;
    }
    if (model.hasError()) {
        std::printf("  run failed: %s\n", qPrintable(model.errorMessageText()));
    }
    return figures;
}

// A client process and what it cost.
struct ProcessRun
{
    // User plus system time of the child, from the kernel's rusage for it.
    double cpuMilliseconds = 0;
    // The peak resident set, when asked for.
    double peakMegabytes = 0;
    QByteArray output;
    // True only when the child exited normally with status 0. It stays false when the child could
    // not be started.
    bool succeeded = false;
};

// `tralvento translate` with its standard output and error on a terminal,
// where it also shows the answer growing on one line.
ProcessRun runOnTerminal(const QStringList &arguments)
{
    // `storage` keeps the encoded arguments alive while `argv` points into them. The null entry at
    // the end ends the list for execvp.
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    ProcessRun run;
    int terminal = -1;
    // The terminal is given a size of 100 columns by 30 rows.
    winsize size {};
    size.ws_col = 100;
    size.ws_row = 30;
    // The child gets the terminal as its standard input, output and error. The parent gets the
    // other end in `terminal`.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) {
        return run;
    }
    if (pid == 0) {
        // Exec failure ends the child with status 127 through _exit, without running this
        // process's exit handlers in the copy.
        execvp(argv.front(), argv.data());
        _exit(127);
    }
    // Read everything, or the program blocks once the terminal's buffer is full.
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // Once the child has closed the terminal, a read on Linux returns an error or 0, which
        // ends the loop.
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, n);
    }
    close(terminal);
    int status = 0;
    rusage usage {};
    // Reaps the child and collects its resource usage in one call.
    wait4(pid, &status, 0, &usage);
    // For example, a user time of 1 s and 250,000 µs plus a system time of 0 s and 50,000 µs gives
    // 1,000 ms + 300 ms = 1,300 ms.
    run.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// With `measurePeak`, the program runs under GNU time, which reports its
// peak resident set: the kernel's own figure for a child spawned from here
// counts this process's memory too. The CPU then includes time's own.
ProcessRun runProcess(QStringList arguments, const QByteArray &input = {}, bool measurePeak = false)
{
    // The folder and the files in it are removed when the function returns.
    QTemporaryDir folder;
    const QString outputPath = folder.filePath(u"out"_s);
    const QString inputPath = folder.filePath(u"in"_s);
    const QString peakPath = folder.filePath(u"peak"_s);
    if (measurePeak) {
        // `%M` is GNU time's maximum resident set size, in kilobytes. It is written to `peakPath`
        // rather than mixed into the client's output.
        arguments = QStringList { u"/usr/bin/time"_s, u"-f"_s, u"%M"_s, u"-o"_s, peakPath } + arguments;
    }
    {
        // The input goes into a file, which becomes the child's standard input. An empty input
        // gives an empty file, so the child reads end-of-file at once.
        QFile file(inputPath);
        file.open(QIODevice::WriteOnly);
        file.write(input);
    }
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from the input file, standard output goes to a fresh output file, and
    // standard error is discarded.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.toLocal8Bit().constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for a bare name and returns an error number rather than -1.
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessRun run;
    if (spawned != 0) {
        // On a failed spawn, the run reports zero CPU, no output and no success.
        return run;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (measurePeak) {
        QFile peak(peakPath);
        // For example, 51,200 KB becomes 50 MB. An unreadable file gives 0.
        run.peakMegabytes = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() / 1024.0 : 0;
    }
    QFile file(outputPath);
    file.open(QIODevice::ReadOnly);
    // The output is read after the child has been reaped, so it is complete.
    run.output = file.readAll();
    return run;
}

// The other client, as small as such a client gets: the standard library's
// HTTP client and JSON decoder, one event per line.
const char pythonClient[] = R"(import http.client, json, sys
connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
body = json.dumps({"model": "bench", "messages": [{"role": "system", "content": "Be brief."},
    {"role": "user", "content": "Let's circle back."}], "temperature": 0.5, "stream": True})
connection.request("POST", "/v1/chat/completions", body, {"Content-Type": "application/json"})
response = connection.getresponse()
if response.status != 200:
    sys.exit(1)
answer = []
for line in response:
    if not line.startswith(b"data:"):
        continue
    data = line[5:].strip()
    if data == b"[DONE]":
        break
    content = json.loads(data)["choices"][0]["delta"].get("content")
    if content:
        answer.append(content)
print("".join(answer).strip())
)";

// `runClient` chooses a command line for each of these.
enum class Client {
    tralvento,
    python,
    curl,
};

// Returns an empty name for a value outside the three cases.
const char *clientName(Client client)
{
    switch (client) {
    case Client::tralvento:
        return "tralvento translate";
    case Client::python:
        return "Python client";
    case Client::curl:
        return "curl";
    }
    return "";
}

ProcessRun runClient(Client client, ServerThread &server, const SseTestServer::Response &response, bool measurePeak = false)
{
    // Each call enqueues exactly one response before it starts the client that will request it.
    server.server().enqueue(response);
    const QString port = QString::number(server.server().port());
    switch (client) {
    case Client::tralvento:
        // `translate` is pointed at the loopback server's /v1 with the model name "bench".
        // Standard input is empty.
        return runProcess({ QStringLiteral(TRALVENTO_BINARY), u"translate"_s, u"--endpoint"_s, server.server().url(u"/v1"_s), u"--model"_s,
                              u"bench"_s, u"Let's circle back."_s },
            {}, measurePeak);
    case Client::python:
        // The system's interpreter: a version manager's shim would add its own start-up.
        return runProcess(
            { QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s, u"-c"_s, QString::fromUtf8(pythonClient), port },
            {}, measurePeak);
    case Client::curl:
        // -N turns off output buffering, and `--data-binary @-` takes the request body from
        // standard input, which `runProcess` fills from `input`. curl prints the raw event stream,
        // not the answer. It runs here only through `startup`, which checks only that the output
        // is non-empty.
        return runProcess({ u"curl"_s, u"-sS"_s, u"-N"_s, u"-H"_s, u"Content-Type: application/json"_s, u"--data-binary"_s, u"@-"_s,
                              server.server().url(u"/v1/chat/completions"_s) },
            R"({"model":"bench","messages":[{"role":"user","content":"Let's circle back."}],"temperature":0.5,"stream":true})");
    }
    return {};
}

// Returns the upper median for an even count and 0 for no values. For example, 4, 1, 3, 2 sort to
// 1, 2, 3, 4, and index 2 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The CPU of a client for an answer of `eventCount` events, beyond what a
// one-event answer costs it (its start-up), per event; the median of `repeats`.
struct PerEvent
{
    // In microseconds: the median CPU minus the start-up cost, spread over every event beyond the
    // first.
    double marginal = 0;
    // In microseconds: the median CPU, start-up included, over all events.
    double total = 0;
    bool complete = true;
};

PerEvent perEvent(Client client, ServerThread &server, int eventCount, Pace pace, double startupMilliseconds, int repeats)
{
    std::vector<double> costs;
    PerEvent result;
    // The whole answer, trimmed and followed by one newline, as the Python client's print writes
    // it. A run counts as complete only if its output matches this byte for byte.
    const QByteArray expected = token.repeated(eventCount).trimmed().toUtf8() + '\n';
    for (int i = 0; i < repeats; ++i) {
        const ProcessRun run = runClient(client, server, stream(token, eventCount, pace == Pace::paced ? 1ms : 0ms));
        result.complete = result.complete && run.succeeded && run.output == expected;
        costs.push_back(run.cpuMilliseconds);
    }
    const double cost = median(costs);
    // For example, a median of 220 ms over 20,000 events gives 11 µs per event in total.
    result.total = cost * 1000.0 / eventCount;
    // With the same median and a start-up cost of 20 ms, this gives 200,000 µs / 19,999 ≈ 10.0 µs.
    // The one-event run already paid for one event, hence eventCount - 1.
    result.marginal = (cost - startupMilliseconds) * 1000.0 / (eventCount - 1);
    return result;
}

// The one-event CPU of each client, the median of `repeats`. The clients
// take turns, so that a change in the machine's load meanwhile weighs on
// all of them alike.
std::vector<double> startup(const std::vector<Client> &clients, ServerThread &server, int repeats, bool *complete)
{
    std::vector<std::vector<double>> costs(clients.size());
    for (int i = 0; i < repeats; ++i) {
        for (size_t c = 0; c < clients.size(); ++c) {
            const ProcessRun run = runClient(clients[c], server, stream(token, 1, 0ms));
            *complete = *complete && run.succeeded && !run.output.isEmpty();
            costs[c].push_back(run.cpuMilliseconds);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double> &clientCosts : costs) {
        medians.push_back(median(clientCosts));
    }
    // The medians come back in the same order as `clients`.
    return medians;
}

// The shared libraries a program names (as the dynamic linker resolves
// them, what ldd lists).
int linkedLibraryCount(const QString &program)
{
    // The standard output of the traced program goes to a file in this folder, which is removed on
    // return.
    QTemporaryDir folder;
    const QString outputPath = folder.filePath(u"out"_s);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QByteArray path = program.toLocal8Bit();
    char *argv[] = { path.data(), nullptr };
    // With this variable set, the glibc dynamic linker lists the libraries it resolves and does
    // not run the program, which is how ldd works. The variable comes first, ahead of the
    // inherited environment.
    std::vector<char *> environment { const_cast<char *>("LD_TRACE_LOADED_OBJECTS=1") };
    for (char **entry = environ; *entry; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    QFile file(outputPath);
    file.open(QIODevice::ReadOnly);
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // linux-vdso has no file; the dynamic linker itself is counted.
        if (line.contains(".so") && !line.contains("linux-vdso")) {
            // For example, a line "libc.so.6 => /lib/… (0x…)" counts, and so does the line for the
            // ld-linux loader.
            ++count;
        }
    }
    return count;
}

// Returns the first PATH folder's file of that name that exists. If none does, it returns the bare
// name, which posix_spawnp then looks up itself.
QString whichProgram(const QString &name)
{
    for (const QString &folder : qEnvironmentVariable("PATH").split(u':')) {
        const QString candidate = QDir(folder).filePath(name);
        if (QFile::exists(candidate)) {
            return candidate;
        }
    }
    return name;
}

// Cleared by any missed target or incomplete run. Only the final summary line reads it.
bool allMet = true;

void check(const char *target, bool met)
{
    allMet = allMet && met;
    std::printf("       target: %s: %s\n", target, met ? "met" : "MISSED");
}

void inProcessSection(ServerThread &server)
{
    std::printf("1. In process: the provider into a TranslatorModel, %d-character events.\n", int(token.size()));
    std::printf("   client CPU = the whole process minus the server's thread; latency = from the event's bytes leaving\n");
    std::printf("   the server to the model's output changing.\n\n");
    std::printf("%-6s %7s %15s %15s %15s %9s\n", "pace", "events", "client CPU/ev", "main CPU/ev", "median latency", "wall");
    // Paced 20,000 is skipped: at 1 ms per event it would take at least 20 s.
    for (const Pace pace : { Pace::burst, Pace::paced }) {
        Figures small;
        for (const int count : { 2000, 20000 }) {
            if (pace == Pace::paced && count == 20000) {
                continue;
            }
            const Figures figures = runInProcess(server, token, count, pace, OpenAICompatibleProvider::maximumAnswerLength);
            std::printf("%-6s %7d %12.2f us %12.2f us %12.0f us %6.0f ms%s\n", pace == Pace::burst ? "burst" : "paced", count,
                figures.clientMicrosecondsPerEvent, figures.mainThreadMicrosecondsPerEvent, figures.medianLatencyMicroseconds,
                figures.wallMilliseconds, figures.complete ? "" : "  INCOMPLETE RUN");
            allMet = allMet && figures.complete;
            // The 2,000-event run comes first in each pace, so `small` is set before the
            // 20,000-event ratio needs it.
            if (count == 2000) {
                small = figures;
            }
            if (pace == Pace::burst && count == 2000) {
                check("client CPU per event at 2,000 events <= 25 us", figures.clientMicrosecondsPerEvent <= 25.0);
            }
            if (pace == Pace::burst && count == 20000) {
                const double ratio = figures.clientMicrosecondsPerEvent / small.clientMicrosecondsPerEvent;
                std::printf("       per-event cost at 20,000 events / at 2,000: %.2fx\n", ratio);
                check("at most 1.5x (no growth with the answer's length)", ratio <= 1.5);
            }
            if (pace == Pace::paced) {
                // Only paced runs are held to the latency target. In a burst, many events share
                // one read.
                check("median latency <= 1 ms", figures.medianLatencyMicroseconds <= 1000.0);
            }
        }
    }

    std::printf("\n   Long answers in 1,024-character events (the answer limit raised for this):\n");
    const QString kilobyte(1024, u'x');
    Figures oneMegabyte;
    for (const int count : { 1024, 10240 }) {
        // The limit is 64 MiB, above the 10 MiB answer of the largest run here. `count / 1024`
        // turns 1,024 and 10,240 events into 1 MB and 10 MB.
        const Figures figures = runInProcess(server, kilobyte, count, Pace::burst, 64 * 1024 * 1024);
        std::printf("   %5d MB: client CPU %8.1f ms (%.2f us per event), wall %6.0f ms%s\n", count / 1024, figures.clientMilliseconds,
            figures.clientMicrosecondsPerEvent, figures.wallMilliseconds, figures.complete ? "" : "  INCOMPLETE RUN");
        allMet = allMet && figures.complete;
        // The 1 MB run comes first, so `oneMegabyte` is filled before the ratio uses it.
        if (count == 1024) {
            oneMegabyte = figures;
        } else {
            const double ratio = figures.clientMilliseconds / oneMegabyte.clientMilliseconds;
            std::printf("   CPU for 10 MB / for 1 MB: %.1fx (linear is 10x, quadratic 100x)\n", ratio);
            check("at most 13x", ratio <= 13.0);
        }
    }
    // 128 KB against 1 MB, medians of 5 runs each, taking turns; after the
    // runs above, which would otherwise find the heap already grown.
    std::vector<double> eighth;
    std::vector<double> whole;
    bool growthComplete = true;
    for (int round = 0; round < 5; ++round) {
        for (const int count : { 128, 1024 }) {
            const Figures figures = runInProcess(server, kilobyte, count, Pace::burst, 64 * 1024 * 1024);
            growthComplete = growthComplete && figures.complete;
            (count == 128 ? eighth : whole).push_back(figures.clientMilliseconds);
        }
    }
    // Growth is the median 1 MB CPU over the median 128 KB CPU. Eight times the data gives 8x when
    // the cost grows in a straight line.
    const double growth = median(whole) / median(eighth);
    std::printf("    128 KB: client CPU %8.1f ms, 1 MB: %.1f ms (medians of 5)%s\n", median(eighth), median(whole),
        growthComplete ? "" : "  INCOMPLETE RUN");
    std::printf("   CPU for 1 MB / for 128 KB: %.1fx (linear is 8x, quadratic 64x)\n", growth);
    check("at most 10x", growth <= 10.0);
    allMet = allMet && growthComplete;
}

void sideBySideSection(ServerThread &server)
{
    std::printf("\n2. Side by side against the same loopback stream, each client a process of its own (CPU = user + system\n");
    std::printf("   time from the kernel, median of the runs). Per event = (CPU - the client's one-event CPU) / events.\n\n");

    bool complete = true;
    // tralvento and curl take turns over 15 rounds. Python gets 5 rounds of its own.
    const std::vector<double> startups = startup({ Client::tralvento, Client::curl }, server, 15, &complete);
    const double tralventoStartup = startups[0];
    const double curlStartup = startups[1];
    const double pythonStartup = startup({ Client::python }, server, 5, &complete)[0];
    std::printf("   start-up, a one-event answer:\n");
    std::printf("   %-20s %8.2f ms CPU\n", clientName(Client::tralvento), tralventoStartup);
    std::printf("   %-20s %8.2f ms CPU\n", clientName(Client::curl), curlStartup);
    std::printf("   %-20s %8.2f ms CPU\n", clientName(Client::python), pythonStartup);
    std::printf("   tralvento / curl: %.2fx\n", tralventoStartup / curlStartup);
    check("start-up at most 1.5x curl's CPU", tralventoStartup <= 1.5 * curlStartup);

    std::printf("\n   %-20s %-6s %8s %16s %16s\n", "client", "pace", "events", "CPU per event", "total CPU / ev");
    // Prints one client's row and passes its figures back for the comparisons below. The row also
    // clears `complete` if any run fell short.
    const auto row = [&](Client client, Pace pace, int events, double startupCost, int repeats) {
        const PerEvent figures = perEvent(client, server, events, pace, startupCost, repeats);
        std::printf("   %-20s %-6s %8d %13.2f us %13.2f us%s\n", clientName(client), pace == Pace::burst ? "burst" : "paced", events,
            figures.marginal, figures.total, figures.complete ? "" : "  INCOMPLETE RUN");
        complete = complete && figures.complete;
        return figures;
    };
    const PerEvent tralvento20k = row(Client::tralvento, Pace::burst, 20000, tralventoStartup, 3);
    const PerEvent python20k = row(Client::python, Pace::burst, 20000, pythonStartup, 3);
    const PerEvent tralvento200k = row(Client::tralvento, Pace::burst, 200000, tralventoStartup, 3);
    const PerEvent python200k = row(Client::python, Pace::burst, 200000, pythonStartup, 3);
    // Paced runs have a single repeat, since 3,000 events at 1 ms take at least 3 s each.
    const PerEvent tralventoPaced = row(Client::tralvento, Pace::paced, 3000, tralventoStartup, 1);
    const PerEvent pythonPaced = row(Client::python, Pace::paced, 3000, pythonStartup, 1);
    std::printf("   burst, tralvento / Python: %.2fx at 20,000 events, %.2fx at 200,000\n", tralvento20k.marginal / python20k.marginal,
        tralvento200k.marginal / python200k.marginal);
    check("burst per-event CPU at most the Python client's", tralvento20k.marginal <= python20k.marginal);
    std::printf("   tralvento per event at 200,000 / at 20,000: %.2fx\n", tralvento200k.marginal / tralvento20k.marginal);
    check("at most 1.5x", tralvento200k.marginal <= 1.5 * tralvento20k.marginal);
    std::printf("   paced, tralvento / Python: %.2fx\n", tralventoPaced.marginal / pythonPaced.marginal);
    check("paced per-event CPU at most 1.5x the Python client's", tralventoPaced.marginal <= 1.5 * pythonPaced.marginal);

    // On a terminal the answer is also redrawn on one line as it grows.
    std::vector<double> terminalCost;
    for (const int events : { 20000, 200000 }) {
        // Enqueued by hand, since `runOnTerminal` does not go through `runClient`.
        server.server().enqueue(stream(token, events, 0ms));
        const ProcessRun run = runOnTerminal({ QStringLiteral(TRALVENTO_BINARY), u"translate"_s, u"--endpoint"_s,
            server.server().url(u"/v1"_s), u"--model"_s, u"bench"_s, u"Let's circle back."_s });
        complete = complete && run.succeeded;
        // The one-event cost subtracted here was measured off the terminal. Only exit status is
        // checked here, since the terminal output carries the redrawn line.
        terminalCost.push_back((run.cpuMilliseconds - tralventoStartup) * 1000.0 / (events - 1));
        std::printf("   %-20s %-6s %8d %13.2f us %13.2f us%s\n", "tralvento, terminal", "burst", events, terminalCost.back(),
            run.cpuMilliseconds * 1000.0 / events, run.succeeded ? "" : "  FAILED");
    }
    // Index 0 holds the 20,000-event run and index 1 the 200,000-event run.
    std::printf("   on a terminal, per event at 200,000 / at 20,000: %.2fx\n", terminalCost[1] / terminalCost[0]);
    check("at most 1.5x (the live line is linear too)", terminalCost[1] <= 1.5 * terminalCost[0]);
    if (!complete) {
        std::printf("   some runs did not print the whole answer\n");
        allMet = false;
    }
}

// Long answers in 1,024-character events: `tralvento translate` and the
// Python client take turns, round after round, and the medians are compared.
void longAnswerSection(ServerThread &server)
{
    std::printf("\n   Long answers in 1,024-character events, %s and the Python client taking turns, each under GNU time\n"
                "   for its peak memory (medians of 5 rounds):\n",
        clientName(Client::tralvento));
    const QString kilobyte(1024, u'x');
    const std::vector<int> sizes { 1, 125, 1000 };
    const std::vector<Client> clients { Client::tralvento, Client::python };
    // [client][size] -> the runs' CPU and peak memory.
    std::vector<std::vector<std::vector<double>>> cpu(clients.size(), std::vector<std::vector<double>>(sizes.size()));
    std::vector<std::vector<std::vector<double>>> peak = cpu;
    bool complete = true;
    for (int round = 0; round < 5; ++round) {
        for (size_t s = 0; s < sizes.size(); ++s) {
            // The kilobyte content has no spaces at its ends, so trimming would not change it.
            // Only the newline is added.
            const QByteArray expected = kilobyte.repeated(sizes[s]).toUtf8() + '\n';
            for (size_t c = 0; c < clients.size(); ++c) {
                // Every run goes through GNU time, so its CPU figure includes time's own.
                const ProcessRun run = runClient(clients[c], server, stream(kilobyte, sizes[s], 0ms), true);
                complete = complete && run.succeeded && run.output == expected;
                cpu[c][s].push_back(run.cpuMilliseconds);
                peak[c][s].push_back(run.peakMegabytes);
            }
        }
    }
    std::printf("   %-20s %10s %12s %12s\n", "client", "answer", "CPU", "peak memory");
    for (size_t c = 0; c < clients.size(); ++c) {
        for (size_t s = 0; s < sizes.size(); ++s) {
            std::printf("   %-20s %7d KB %9.1f ms %9.1f MB\n", clientName(clients[c]), sizes[s], median(cpu[c][s]), median(peak[c][s]));
        }
    }
    // The last size, 1,000 KB. Index 0 of the first dimension is tralvento and index 1 is Python,
    // as in `clients`.
    const size_t oneMegabyte = sizes.size() - 1;
    const double cpuRatio = median(cpu[0][oneMegabyte]) / median(cpu[1][oneMegabyte]);
    const double peakRatio = median(peak[0][oneMegabyte]) / median(peak[1][oneMegabyte]);
    std::printf("   1,000 KB, tralvento / Python: CPU %.2fx, peak memory %.2fx\n", cpuRatio, peakRatio);
    check("CPU at most 2x the Python client's", cpuRatio <= 2.0);
    check("peak memory at most 1.5x the Python client's", peakRatio <= 1.5);
    // Beyond what a one-event answer costs: linear growth is 8x. Shown, not
    // held to a target: at 125 KB the difference is a millisecond or two,
    // less than start-up varies between runs; the in-process figure above
    // measures the same growth without start-up.
    const double startupCost = median(cpu[0][0]);
    // Both sizes are measured beyond the 1 KB run. (1,000 - 1) / (125 - 1) is about 8.06 for
    // straight-line growth.
    const double growth = (median(cpu[0][oneMegabyte]) - startupCost) / (median(cpu[0][1]) - startupCost);
    std::printf(
        "   tralvento CPU beyond start-up, 1,000 KB / 125 KB: %.1fx (linear is 8x; start-up noise dominates the 125 KB run)\n", growth);
    if (!complete) {
        std::printf("   some runs did not print the whole answer\n");
        allMet = false;
    }
}

void librariesSection()
{
    std::printf("\n3. Shared libraries the dynamic linker loads (ldd):\n");
    // TRALVENTO_BINARY and TRANSLATE_BINARY are fixed when this program is built.
    std::printf("   %-20s %3d (the launcher)\n", "tralvento", linkedLibraryCount(QStringLiteral(TRALVENTO_BINARY)));
    std::printf("   %-20s %3d (what it runs for translate)\n", "tralvento-translate", linkedLibraryCount(QStringLiteral(TRANSLATE_BINARY)));
    std::printf("   %-20s %3d\n", "curl", linkedLibraryCount(whichProgram(u"curl"_s)));
}

}

int main(int argc, char *argv[])
{
    // The application object gives the model, the provider and the nested loops an event loop to
    // run in.
    QCoreApplication app(argc, argv);
    ServerThread server;
    if (!server.isListening()) {
        std::fprintf(stderr, "the loopback server could not listen\n");
        return 1;
    }

    // Warm up: the first connection, lazy initialisation.
    runInProcess(server, token, 200, Pace::burst, OpenAICompatibleProvider::maximumAnswerLength);

    const QStringList arguments = app.arguments();
    // With a pace and a count, and optionally a number of characters, one run is made for
    // profiling. Any pace other than "paced" means a burst.
    if (arguments.size() == 3 || arguments.size() == 4) {
        const Pace pace = arguments.at(1) == u"paced"_s ? Pace::paced : Pace::burst;
        // Four arguments give events of that many 'x' characters. Otherwise the four-character
        // token is used.
        const QString content = arguments.size() == 4 ? QString(arguments.at(3).toInt(), u'x') : token;
        const Figures figures = runInProcess(server, content, arguments.at(2).toInt(), pace, 64 * 1024 * 1024);
        std::printf("client %.2f us/event, main thread %.2f us/event, median latency %.0f us, wall %.0f ms\n",
            figures.clientMicrosecondsPerEvent, figures.mainThreadMicrosecondsPerEvent, figures.medianLatencyMicroseconds,
            figures.wallMilliseconds);
        // The exit status here is 0 whatever the figures. The full run below also returns 0 and
        // reports only through the printed summary.
        return 0;
    }

    inProcessSection(server);
    sideBySideSection(server);
    longAnswerSection(server);
    librariesSection();
    std::printf("\n%s\n", allMet ? "all provider targets met" : "some provider targets missed");
    return 0;
}
