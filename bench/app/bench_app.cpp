// The resident program's costs, measured as a user meets them:
// - from the shortcut's key press to the panel drawn (first show and later
//   shows), with the part spent reading the selection shown apart;
// - idle memory against a minimal Qt Quick program with a tray icon, both
//   started here under the same X server;
// - the resident program's CPU per piece of a paced stream shown in its
//   panel, with the X server's beside it, against `tralvento translate`;
// - the longest gap between event-loop turns on the main thread while a
//   selection is read, a translation streams and a result is pasted back;
// - for reference, the CPU per frame of Qt Quick itself on the same renderer
//   and X server: a window with one Text changed every frame, and the panel's
//   view following a paced stream without a model behind it, and from them
//   the least CPU per piece that following a stream at frame rate allows.

#include "AppState.h"
#include "FloatingPanel.h"
#include "LocalModelEndpoint.h"
#include "LocalModelService.h"
#include "MainThreadWithoutGlib.h"
#include "PlatformParts.h"
#include "ResidentParts.h"
#include "SessionPlatform.h"
#include "SseTestServer.h"
#include "TranslationPanelController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString textWindow = QStringLiteral(TEXT_WINDOW_BINARY);
const QString minimalTray = QStringLiteral(MINIMAL_TRAY_BINARY);

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 residentKilobytes(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

void wait(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the loop until `done` or the time is up; false on time-out.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(1ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The longest time between two turns of the main thread's event loop.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1ms);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }

    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }

    void stop() { m_timer.stop(); }

    double longestMilliseconds() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// CPU time of every thread of a process so far, in nanoseconds.
qint64 cpuNanoseconds(qint64 pid)
{
    qint64 total = 0;
    const QStringList threads = QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile schedstat(u"/proc/%1/task/%2/schedstat"_s.arg(pid).arg(thread));
        if (schedstat.open(QIODevice::ReadOnly)) {
            total += schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    return total;
}

// A process's parent, from /proc; 0 when unknown.
qint64 parentPid(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // After the command's name in parentheses: state, then the parent.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The X server of this session: the Xvfb that the script which started us
// (an ancestor) started.
qint64 xServerPid()
{
    QSet<qint64> ancestors;
    for (qint64 pid = getppid(); pid > 1; pid = parentPid(pid)) {
        ancestors.insert(pid);
    }
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile comm(u"/proc/%1/comm"_s.arg(entry));
        if (isPid && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Xvfb" && ancestors.contains(parentPid(pid))) {
            return pid;
        }
    }
    return 0;
}

// A process run to its end, with the CPU time the kernel counted for it.
double childCpuMilliseconds(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> storage { program.toLocal8Bit() };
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
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return 0;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double measureMemory()
{
    QTemporaryDir home;
    {
        QSettings settings(home.filePath(u"config/Tralvento/Tralvento.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasLaunchedBefore"_s, true);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));

    QProcess resident;
    resident.setProcessEnvironment(environment);
    resident.start(tralvento, {});
    QProcess baseline;
    baseline.start(minimalTray, {});
    resident.waitForStarted();
    baseline.waitForStarted();
    wait(4s);
    const qint64 residentSize = residentKilobytes(resident.processId());
    const qint64 baselineSize = residentKilobytes(baseline.processId());
    resident.terminate();
    baseline.terminate();
    resident.waitForFinished(5000);
    baseline.waitForFinished(5000);

    const double ratio = baselineSize > 0 ? double(residentSize) / double(baselineSize) : 0;
    std::printf("Idle memory (RSS after 4 s): resident tralvento %.1f MB, minimal Qt Quick tray program %.1f MB: %.2fx\n",
        residentSize / 1024.0, baselineSize / 1024.0, ratio);
    std::printf("       target: at most 1.3x: %s\n", ratio > 0 && ratio <= 1.3 ? "met" : "MISSED");
    return ratio;
}

// Runs `server`'s work in its own thread and waits for it.
void onServer(SseTestServer *server, const std::function<void()> &work)
{
    QMetaObject::invokeMethod(server, work, Qt::BlockingQueuedConnection);
}

// The resident program showing a paced stream in its panel (one short piece
// every 10 ms), against `tralvento translate` on the same stream: CPU per
// piece, and the X server's CPU meanwhile beside the resident program's.
double measureStreaming(SseTestServer *server)
{
    constexpr int pieces = 300;
    constexpr int rounds = 3;
    const QString url = server->url(u"/v1"_s);
    const QStringList words(pieces, u"word"_s);

    QTemporaryDir home;
    {
        QSettings settings(home.filePath(u"config/Tralvento/Tralvento.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasLaunchedBefore"_s, true);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, url);
        settings.setValue(u"endpointModel"_s, u"bench"_s);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    QProcess resident;
    resident.setProcessEnvironment(environment);
    resident.start(tralvento, {});
    resident.waitForStarted();
    wait(4s);
    const qint64 residentPid = resident.processId();
    const qint64 xServer = xServerPid();

    std::vector<double> residentCosts, xServerCosts, translateCosts;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        auto residentAtStart = std::make_shared<std::atomic<qint64>>(0);
        auto xServerAtStart = std::make_shared<std::atomic<qint64>>(0);
        auto lastWrite = std::make_shared<std::atomic<qsizetype>>(-1);
        SseTestServer::Response response = SseTestServer::events(words, 10ms);
        response.beforeWrite = [=](qsizetype index) {
            if (index == 0) {
                residentAtStart->store(cpuNanoseconds(residentPid));
                xServerAtStart->store(xServer ? cpuNanoseconds(xServer) : 0);
            }
            lastWrite->store(index);
        };
        onServer(server, [&] { server->enqueue(response); });
        QProcess::execute(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Source$"_s, u"windowactivate"_s, u"--sync"_s });
        wait(100ms);
        QProcess::execute(u"xdotool"_s, { u"key"_s, u"ctrl+alt+t"_s });
        const bool streamed = waitFor([&] { return lastWrite->load() >= pieces; }, 20s);
        // The last piece drawn, and the result state after it.
        wait(300ms);
        complete = complete && streamed;
        residentCosts.push_back((cpuNanoseconds(residentPid) - residentAtStart->load()) / 1e3 / pieces);
        xServerCosts.push_back(xServer ? (cpuNanoseconds(xServer) - xServerAtStart->load()) / 1e3 / pieces : 0);
        QProcess::execute(u"xdotool"_s, { u"key"_s, u"Escape"_s });
        wait(300ms);

        // The same stream through `tralvento translate`, beyond its one-piece run.
        const QStringList arguments { u"translate"_s, u"--endpoint"_s, url, u"--model"_s, u"bench"_s, u"Let's circle back."_s };
        onServer(server, [&] { server->enqueue(SseTestServer::events({ u"word"_s }, 10ms)); });
        const double startup = childCpuMilliseconds(tralvento, arguments);
        onServer(server, [&] { server->enqueue(SseTestServer::events(words, 10ms)); });
        const double whole = childCpuMilliseconds(tralvento, arguments);
        translateCosts.push_back((whole - startup) * 1e3 / (pieces - 1));
    }
    // The X server's shared-memory images show as mappings of its segments.
    int sharedImages = 0;
    QFile maps(u"/proc/%1/maps"_s.arg(residentPid));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            sharedImages += line.contains("/memfd:xorg") || line.contains("SYSV") ? 1 : 0;
        }
    }
    resident.terminate();
    resident.waitForFinished(5000);

    const double residentCost = median(residentCosts);
    const double translateCost = median(translateCosts);
    std::printf("Paced stream (%d four-character pieces, one every 10 ms), CPU per piece (median of %d rounds):\n", pieces, rounds);
    std::printf("   resident tralvento, panel shown %.0f us, X server meanwhile %.0f us%s\n", residentCost, median(xServerCosts),
        complete ? "" : " (a stream did not finish)");
    std::printf("   tralvento translate %.0f us\n", translateCost);
    std::printf("   resident tralvento's shared-memory images with the X server after the stream: %d\n", sharedImages);
    const double ratio = translateCost > 0 ? residentCost / translateCost : 0;
    std::printf("   resident / translate: %.1fx\n", ratio);
    std::printf("       target: at most 3x: %s\n", complete && ratio > 0 && ratio <= 3 ? "met" : "MISSED");
    return translateCost;
}

// What the scene graph said about itself when the first window rendered.
QStringList sceneGraphInfo;

void keepSceneGraphInfo(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "qt.scenegraph.general") == 0) {
        sceneGraphInfo.append(message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

// The threads of this process named like Qt Quick's render thread.
bool hasRenderThread()
{
    const QStringList threads = QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile comm(u"/proc/self/task/%1/comm"_s.arg(thread));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QSGRender")) {
            return true;
        }
    }
    return false;
}

struct FrameCost
{
    double perFrame = 0;
    double framesPerSecond = 0;
    int frames = 0;
    double seconds = 0;
};

// This process's CPU per frame of `window` while `step` runs every `interval`,
// `steps` times; the X server's work is not counted.
FrameCost measureFrames(QQuickWindow &window, std::chrono::milliseconds interval, int steps, const std::function<void(int)> &step)
{
    int frames = 0;
    const QMetaObject::Connection counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // No polling here: that would be counted too.
    QEventLoop loop;
    int done = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(interval);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        step(done);
        if (++done == steps) {
            timer.stop();
            // The last change drawn.
            QTimer::singleShot(50ms, &loop, &QEventLoop::quit);
        }
    });
    QTimer::singleShot(interval * steps * 4 + 5s, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuAtStart = cpuNanoseconds(getpid());
    timer.start();
    loop.exec();
    const qint64 cpu = cpuNanoseconds(getpid()) - cpuAtStart;
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(counting);
    FrameCost cost;
    cost.frames = frames;
    cost.seconds = seconds;
    cost.perFrame = frames > 0 ? cpu / 1e3 / frames : 0;
    cost.framesPerSecond = seconds > 0 ? frames / seconds : 0;
    return cost;
}

// One Text in a window of the panel's size, its string changed once a frame.
FrameCost measureTextFrames(int steps)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
Window {
    property alias text: label.text
    width: 460
    height: 200
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.X11BypassWindowManagerHint | Qt.WindowDoesNotAcceptFocus
    color: "white"
    visible: true
    Text {
        id: label
        x: 14
        y: 14
        font.pixelSize: 17
        font.weight: Font.Medium
    }
})",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        std::fprintf(stderr, "the Text window could not be made: %s\n", qPrintable(component.errorString()));
        return {};
    }
    waitFor([&] { return window->isExposed(); }, 5s);
    wait(300ms);
    return measureFrames(
        *window, 16ms, steps, [&](int i) { window->setProperty("text", u"A streamed line, piece %1"_s.arg(i, 6, 10, QChar(u'0'))); });
}

}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_app: needs an X11 display; skipped\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // As the resident program has it; the programs started here choose for
    // themselves.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QLoggingCategory::setFilterRules(u"qt.scenegraph.general.debug=true"_s);
    qInstallMessageHandler(keepSceneGraphInfo);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    std::optional<MainThreadWithoutGlib> withoutGlib(std::in_place);
    QApplication app(argc, argv);
    qunsetenv("QT_XCB_NO_MITSHM");
    withoutGlib.reset();
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt Quick's own cost per frame, before anything else is in this process.
    // "bench_app floor": that alone.
    constexpr int pieces = 300;
    const FrameCost text = QCoreApplication::arguments().contains(u"stream"_s) ? FrameCost {} : measureTextFrames(pieces * 10 / 16);
    if (QCoreApplication::arguments().contains(u"floor"_s)) {
        std::printf("one Text changed every 16 ms: %.0f us per frame, %.1f frames/s\n", text.perFrame, text.framesPerSecond);
        return 0;
    }

    const double memoryRatio = QCoreApplication::arguments().contains(u"stream"_s) ? 0 : measureMemory();

    // The model server streams from a thread of its own.
    QThread serverThread;
    serverThread.start();
    auto *server = new SseTestServer;
    server->moveToThread(&serverThread);
    bool listening = false;
    QMetaObject::invokeMethod(
        server, [&] { listening = server->listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "the loopback server could not listen\n");
        return 1;
    }
    QStringList words;
    for (int i = 0; i < 40; ++i) {
        words.append(u"word "_s);
    }
    QMetaObject::invokeMethod(
        server, [&] { server->setFallback(SseTestServer::events(words, 10ms)); }, Qt::BlockingQueuedConnection);

    QProcess window;
    window.start(textWindow, { u"Source"_s, u"We will leverage our synergies today"_s, u"8"_s, u"22"_s });
    if (!waitFor([&] { return window.canReadLine() && window.readLine().startsWith("ready"); }, 10s)) {
        std::fprintf(stderr, "the text window did not come up\n");
        return 1;
    }

    // Before this process takes the shortcut for itself.
    const double translatePerPiece = measureStreaming(server);
    // "bench_app stream": that part alone, for profiling.
    if (QCoreApplication::arguments().contains(u"stream"_s)) {
        window.kill();
        window.waitForFinished();
        QMetaObject::invokeMethod(server, &QObject::deleteLater);
        serverThread.quit();
        serverThread.wait();
        return 0;
    }

    QTemporaryDir home;
    const QString settingsPath = home.filePath(u"Tralvento.conf"_s);
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, server->url(u"/v1"_s));
        settings.setValue(u"endpointModel"_s, u"bench"_s);
    }

    const std::unique_ptr<ResidentPlatform> platform = SessionPlatform::resident(PlatformChoice::DisplayServer::x11, {});
    const PlatformServices services = platform->services();
    const auto localModel = std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment());

    StallWatch stalls;
    // The application as the desktop program composes it.
    auto resident = std::make_unique<ResidentParts>(settingsPath, PlatformParts::resident(services, localModel));
    AppState *state = &resident->state;
    state->start();
    // A user's first press comes once start-up is over.
    wait(AppState::viewPreparationDelay + 2s);
    TranslationPanelController *panel = state->panelController();
    TranslatorModel *model = state->panelModel();

    constexpr int shows = 12;
    std::vector<double> totals, captures, showing;
    double firstShow = 0;
    double captureStall = 0, showStall = 0, translationStall = 0;
    for (int i = 0; i < shows; ++i) {
        QProcess::execute(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Source$"_s, u"windowactivate"_s, u"--sync"_s });
        wait(100ms);
        QElapsedTimer clock;
        qint64 inputAt = -1;
        qint64 drawnAt = -1;
        const QMetaObject::Connection inputSeen = QObject::connect(model, &TranslatorModel::inputChanged, [&] {
            if (!model->input().isEmpty() && inputAt < 0) {
                inputAt = clock.nsecsElapsed();
            }
        });
        const QMetaObject::Connection drawn
            = QObject::connect(panel, &TranslationPanelController::shownFrameDrawn, [&] { drawnAt = clock.nsecsElapsed(); });
        QProcess key;
        stalls.reset();
        clock.start();
        key.start(u"xdotool"_s, { u"key"_s, u"ctrl+alt+t"_s });
        const bool shown = waitFor([&] { return drawnAt >= 0; }, 10s);
        const double capture = stalls.longestMilliseconds();
        key.waitForFinished();
        QObject::disconnect(inputSeen);
        QObject::disconnect(drawn);
        if (!shown || inputAt < 0) {
            std::fprintf(stderr, "show %d: the panel did not appear\n", i + 1);
            return 1;
        }
        captureStall = std::max(captureStall, capture);
        stalls.reset();
        waitFor([&] { return !model->isTranslating(); }, 20s);
        translationStall = std::max(translationStall, stalls.longestMilliseconds());
        const double total = drawnAt / 1e6;
        const double show = (drawnAt - inputAt) / 1e6;
        if (i == 0) {
            firstShow = show;
            std::printf("First show: key press to panel drawn %.1f ms, of which reading the selection %.1f ms, showing %.1f ms\n", total,
                inputAt / 1e6, show);
        } else {
            totals.push_back(total);
            captures.push_back(inputAt / 1e6);
            showing.push_back(show);
        }
        stalls.reset();
        panel->close();
        wait(50ms);
        showStall = std::max(showStall, stalls.longestMilliseconds());
    }
    std::printf("Later shows (median of %d): key press to panel drawn %.1f ms, of which reading the selection %.1f ms, showing %.1f ms\n",
        shows - 1, median(totals), median(captures), median(showing));
    std::printf("       target: showing (key press to first frame minus the capture's own waits) <= 50 ms, first show and "
                "the later shows' median: %s (idle memory %.2fx the minimal tray program's)\n",
        firstShow <= 50 && median(showing) <= 50 ? "met" : "MISSED", memoryRatio);

    // Paste a result back over the selection.
    QProcess::execute(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Source$"_s, u"windowactivate"_s, u"--sync"_s });
    wait(100ms);
    QProcess::execute(u"xdotool"_s, { u"key"_s, u"ctrl+alt+t"_s });
    waitFor([&] { return panel->isVisible() && !model->isTranslating() && model->hasResult(); }, 20s);
    stalls.reset();
    state->replaceFromPanel();
    const bool pasted = waitFor([&] { return window.canReadLine() && window.readLine().startsWith("text "); }, 5s);
    wait(700ms);
    const double replaceStall = stalls.longestMilliseconds();

    std::printf("Longest main-thread stall: reading the selection %.1f ms, showing %.1f ms, translating %.1f ms, replacing %.1f ms%s\n",
        captureStall, showStall, translationStall, replaceStall, pasted ? "" : " (the paste did not arrive)");
    const double worst = std::max({ captureStall, showStall, translationStall, replaceStall });
    std::printf("       target: no stall above 50 ms: %s\n", worst <= 50 ? "met" : "MISSED");
    stalls.stop();
    panel->close();
    wait(300ms);

    // The floor, beside the panel's own cost per frame.
    // The panel's view, shown as after the shortcut, following a paced stream
    // that this process writes into the model itself.
    QProcess::execute(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Source$"_s, u"windowactivate"_s, u"--sync"_s });
    wait(100ms);
    QProcess::execute(u"xdotool"_s, { u"key"_s, u"ctrl+alt+t"_s });
    waitFor([&] { return panel->isVisible() && !model->isTranslating() && model->hasResult(); }, 20s);
    wait(300ms);
    model->setOutput({});
    model->setTranslating(true);
    QString streamed;
    const FrameCost view = measureFrames(*panel->panel(), 10ms, pieces, [&](int) {
        streamed += u"word"_s;
        model->setOutput(streamed);
    });
    model->setTranslating(false);
    wait(300ms);
    panel->close();

    std::printf("Qt Quick's CPU per frame in this process (X server not counted), for reference. Scene graph: %s; render loop: %s\n",
        qPrintable(sceneGraphInfo.join(u"; "_s)), hasRenderThread() ? "threaded" : "basic, on the main thread");
    std::printf("   one Text changed every 16 ms: %.0f us per frame, %.1f frames/s (%d frames in %.2f s)\n", text.perFrame,
        text.framesPerSecond, text.frames, text.seconds);
    const double viewPerPiece = view.perFrame * view.frames / pieces;
    std::printf("   the panel's view following %d pieces, one every 10 ms, no provider behind it: %.0f us per frame, %.1f frames/s "
                "(%d frames in %.2f s), %.0f us per piece\n",
        pieces, view.perFrame, view.framesPerSecond, view.frames, view.seconds, viewPerPiece);
    // At 100 pieces a second, each frame shown while following the stream
    // is paid for by framesPerSecond / 100 pieces.
    const double textFloor = text.perFrame * text.framesPerSecond / 100;
    const double reachable = translatePerPiece + textFloor;
    std::printf("   least CPU per piece while following the stream at %.0f frames/s: translate's %.0f us + %.0f us for the frames "
                "of one changing Text = %.0f us, %.1fx translate's (the target allows 3x)\n",
        text.framesPerSecond, translatePerPiece, textFloor, reachable, translatePerPiece > 0 ? reachable / translatePerPiece : 0);

    resident.reset();
    window.kill();
    window.waitForFinished();
    QMetaObject::invokeMethod(server, &QObject::deleteLater);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
