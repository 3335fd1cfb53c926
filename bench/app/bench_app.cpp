// The resident program's costs, measured as a user meets them:
// - from the shortcut's key press to the panel drawn (first show and later
//   shows), with the part spent reading the selection shown apart;
// - idle memory against a minimal Qt Quick program with a tray icon, both
//   started here under the same X server;
// - the longest gap between event-loop turns on the main thread while a
//   selection is read, a translation streams and a result is pasted back.

#include "AppState.h"
#include "DesktopPlatform.h"
#include "FloatingPanel.h"
#include "MainThreadWithoutGlib.h"
#include "SseTestServer.h"
#include "TranslationPanelController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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

    double longestMilliseconds() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void measureMemory()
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
    std::printf("       target: at most 1.25x: %s\n", ratio > 0 && ratio <= 1.25 ? "met" : "MISSED");
}

}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_app: needs an X11 display; skipped\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    std::optional<MainThreadWithoutGlib> withoutGlib(std::in_place);
    QApplication app(argc, argv);
    withoutGlib.reset();
    QApplication::setQuitOnLastWindowClosed(false);

    measureMemory();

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

    QTemporaryDir home;
    const QString settingsPath = home.filePath(u"Tralvento.conf"_s);
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, server->url(u"/v1"_s));
        settings.setValue(u"endpointModel"_s, u"bench"_s);
    }

    DesktopPlatform platform(nullptr);
    const PlatformServices services = platform.services();

    StallWatch stalls;
    auto state = std::make_unique<AppState>(services, settingsPath);
    state->start();
    TranslationPanelController *panel = state->panelController();
    TranslatorModel *model = state->panelModel();

    QProcess window;
    window.start(textWindow, { u"Source"_s, u"We will leverage our synergies today"_s, u"8"_s, u"22"_s });
    if (!waitFor([&] { return window.canReadLine() && window.readLine().startsWith("ready"); }, 10s)) {
        std::fprintf(stderr, "the text window did not come up\n");
        return 1;
    }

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
    std::printf("       target: showing (key press to first frame minus the capture's own waits) median <= 50 ms: %s "
                "(first show %.1f ms)\n",
        median(showing) <= 50 ? "met" : "MISSED", firstShow);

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

    state.reset();
    window.kill();
    window.waitForFinished();
    QMetaObject::invokeMethod(server, &QObject::deleteLater);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
