// How long the main thread's event loop goes without a turn while the
// platform's waiting calls run: a capture through accessibility, a capture
// through a copy with a 5 MB image on the clipboard, 100 MB of text on the
// clipboard saved and put back (with the time, the peak memory and whether
// it comes back byte for byte), and a call to a secret store that never
// answers. The aim is no gap above 50 ms. Also 100 MB read through a pipe as
// the Wayland clipboard reads it. Runs inside the test session (X server,
// window manager, accessibility bus, D-Bus).
#include "ClipboardSnapshot.h"
#include "LibsecretSecretStore.h"
#include "MainThreadWithoutGlib.h"
#include "NoisePng.h"
#include "PipeTransfer.h"
#include "PlatformParts.h"
#include "SelectionService.h"
#include "SessionPlatform.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Only labels a figure as within or over target. The exit code depends only on whether each
// measurement produced a figure, not on how long its gaps were.
constexpr double targetMs = 50;
// Each capture is repeated this many times, and its figure keeps the worst gap and the slowest run
// over all the runs.
constexpr int runs = 5;
const QString helper = QStringLiteral(ASYNC_BENCH_HELPER);
// When this is the first argument, main runs only stalledSecretStore. main starts a second copy of
// this program with it, under a session bus of its own.
const QString stalledStoreOption = u"--stalled-secret-store"_s;

// Ticks every millisecond and keeps the longest time between two ticks:
// how long the loop went without a turn.
class LoopGapMeter
{
public:
    // The 1 ms precise timer ticks only between start() and stop(). Each tick records how long it
    // has been since the previous one, so a loop blocked for 80 ms shows up as one gap of about 80
    // ms.
    LoopGapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1ms);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    // Setting m_last to 0 along with restarting the clock makes the first tick measure from this
    // call. A call that blocks before the first tick is therefore counted.
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // The longest gap since start, in milliseconds.
    double stop()
    {
        // One last tick so a block lasting right up to stop() is counted. For example, if the last
        // timer tick came at 3 ms and the awaited call returned at 120 ms, this records a gap of
        // 117 ms.
        tick();
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// slowestRunMs is the wall time of the longest single run, not of all runs together.
struct Figure
{
    QString what;
    double longestGapMs = 0;
    double slowestRunMs = 0;
};

void print(const Figure &figure)
{
    std::printf("  %-62s longest gap %6.1f ms   slowest run %7.1f ms   %s\n", qPrintable(figure.what), figure.longestGapMs,
        figure.slowestRunMs, figure.longestGapMs <= targetMs ? "within target" : "OVER TARGET");
    std::fflush(stdout);
}

// Lets events run for up to 10 ms, then sleeps 5 ms, until the condition holds. Returns false once
// more than timeoutMs (10 s by default) has passed with the condition still false.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Owns every helper it starts. stop() kills a process but leaves it in the list, so the destructor
// kills and waits for it again along with any never stopped.
class Helpers
{
public:
    ~Helpers()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts the helper and waits for its "ready".
    QProcess *start(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        // The process is stored before the wait, so a helper that never says "ready" is still
        // killed by the destructor.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(helper, arguments);
        QProcess *started = process.get();
        m_processes.push_back(std::move(process));
        // The wait ends as soon as a whole line is available or the helper has exited. The result
        // is nullptr unless that first line is exactly "ready" and the wait succeeded.
        const bool ready = waitUntil([started] {
            started->waitForReadyRead(10);
            return started->canReadLine() || started->state() == QProcess::NotRunning;
        });
        return ready && started->readLine().trimmed() == "ready" ? started : nullptr;
    }

    void stop(QProcess *process)
    {
        process->kill();
        process->waitForFinished(5000);
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

QProcessEnvironment accessibleEnvironment(bool accessible)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (accessible) {
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    } else {
        // Without a session bus a Qt program cannot reach the accessibility bus.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
        environment.remove(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s);
    }
    return environment;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns the text only if the capture went the expected way. Otherwise a prefix is added, so the
// comparison with the selection fails and the printed value shows what happened.
QString captured(const SelectionService::CaptureResult &result, bool viaCopy)
{
    const auto *capture = std::get_if<SelectionService::Capture>(&result);
    if (!capture) {
        return u"error: "_s + std::get<SelectionService::CaptureError>(result).errorDescription();
    }
    return capture->viaCopy == viaCopy ? capture->text : u"wrong path: "_s + capture->text;
}

// A second of an otherwise empty loop, giving the meter's own baseline gap. The run time is fixed
// at 1000 ms.
std::optional<Figure> idle(LoopGapMeter &meter)
{
    meter.start();
    QEventLoop loop;
    QTimer::singleShot(1s, &loop, &QEventLoop::quit);
    loop.exec();
    return Figure { u"idle, for comparison (1 s)"_s, meter.stop(), 1000 };
}

std::optional<Figure> captureViaAccessibility(LoopGapMeter &meter, Helpers &helpers, const SelectionService &selection)
{
    const QString text = u"We need to leverage our synergies"_s;
    const QString selected = u"leverage our synergies"_s;
    // The selection is passed as a start index and a length within the text, so the window selects
    // exactly "leverage our synergies".
    QProcess *window = helpers.start(
        { u"window"_s, text, QString::number(text.indexOf(selected)), QString::number(selected.size()) }, accessibleEnvironment(true));
    if (!window) {
        std::puts("capture via accessibility: the text window did not come up");
        return std::nullopt;
    }
    Figure figure { u"capture via accessibility (%1 runs)"_s.arg(runs), 0, 0 };
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer elapsed;
        meter.start();
        elapsed.start();
        // QCoro::waitFor runs an event loop until the task ends, so the meter keeps ticking. Any
        // part of the capture that blocks the thread appears as a gap.
        const SelectionService::CaptureResult result = QCoro::waitFor(selection.captureSelection(true));
        const double runMs = double(elapsed.nsecsElapsed()) / 1e6;
        figure.longestGapMs = std::max(figure.longestGapMs, meter.stop());
        figure.slowestRunMs = std::max(figure.slowestRunMs, runMs);
        // false means the result must not have come through a copy.
        if (const QString got = captured(result, false); got != selected) {
            std::printf("capture via accessibility: got \"%s\"\n", qPrintable(got));
            return std::nullopt;
        }
    }
    helpers.stop(window);
    return figure;
}

std::optional<Figure> captureViaCopy(
    LoopGapMeter &meter, Helpers &helpers, const QTemporaryDir &files, const SelectionService &selection, Clipboard *clipboard)
{
    // The MB figure in the label comes from the actual PNG size: for example, 5,200,000 bytes
    // prints as 5.2.
    const QByteArray png = noisePng();
    const QString pngPath = files.filePath(u"image.png"_s);
    const QString textPath = files.filePath(u"text.txt"_s);
    if (!writeFile(pngPath, png) || !writeFile(textPath, "the user's own words")) {
        return std::nullopt;
    }
    const QString text = u"Please action the deliverables"_s;
    const QString selected = u"action the deliverables"_s;
    Figure figure { u"capture via copy, %1 MB image on the clipboard (%2 runs)"_s.arg(double(png.size()) / 1e6, 0, 'f', 1).arg(runs), 0,
        0 };
    for (int run = 0; run < runs; ++run) {
        // A fresh window each time: once copied from, a text field may offer
        // its selection as PRIMARY, which is read before any copy is tried.
        QProcess *window = helpers.start(
            { u"window"_s, text, QString::number(text.indexOf(selected)), QString::number(selected.size()) }, accessibleEnvironment(false));
        // Another program's clipboard each time, read across the connection.
        QProcess *owner
            = helpers.start({ u"clipboard"_s, u"image/png"_s, pngPath, u"text/plain"_s, textPath }, accessibleEnvironment(false));
        // Waits until this process no longer owns the clipboard contents, so the capture meets the
        // helper's clipboard across the connection. If not, the run is abandoned and no figure is
        // given.
        if (!window || !owner || !waitUntil([clipboard] { return !clipboard->ownsContents(); })) {
            std::puts("capture via copy: the text window or the clipboard owner did not come up");
            return std::nullopt;
        }
        QElapsedTimer elapsed;
        meter.start();
        elapsed.start();
        const SelectionService::CaptureResult result = QCoro::waitFor(selection.captureSelection(true));
        const double runMs = double(elapsed.nsecsElapsed()) / 1e6;
        figure.longestGapMs = std::max(figure.longestGapMs, meter.stop());
        figure.slowestRunMs = std::max(figure.slowestRunMs, runMs);
        if (const QString got = captured(result, true); got != selected) {
            std::printf("capture via copy, run %d: got \"%s\"\n", run + 1, qPrintable(got));
            return std::nullopt;
        }
        // Capturing through a copy must leave the clipboard as it was: the first item must still
        // carry byte-identical PNG data.
        const ClipboardRead restored = QCoro::waitFor(clipboard->items());
        if (restored.items.isEmpty() || restored.items.first().value(u"image/png"_s) != png) {
            std::puts("capture via copy: the image did not come back");
            return std::nullopt;
        }
        // Both helpers are stopped each run, so the next run starts with a fresh window and a
        // fresh clipboard owner.
        helpers.stop(owner);
        helpers.stop(window);
    }
    return figure;
}

// A field of /proc/self/status in MB: VmRSS now, or VmHWM, the peak since
// the last resetPeak().
double statusMegabytes(const QByteArray &field)
{
    // Returns -1 when the file can't be read or the field is missing. Values in kB are divided by
    // 1024: for example, "VmHWM:  204800 kB" gives 200.0.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon is part of the match, so the field name must match whole.
        if (line.startsWith(QByteArray(field + ':'))) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return -1;
}

void resetPeak()
{
    // Writing "5" to clear_refs resets the kernel's peak RSS (VmHWM) to the current RSS. If the
    // write fails, the peak stays the one since the process started.
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

// Appends whole lines until there are at least 100,000,000 bytes, so the result is slightly
// larger. Each line carries a multi-byte UTF-8 character, so the byte-for-byte check also covers
// non-ASCII text.
QByteArray hundredMegabytesOfText()
{
    QByteArray text;
    text.reserve(100'000'000);
    for (int line = 0; text.size() < 100'000'000; ++line) {
        text += "line " + QByteArray::number(line) + " of the user\xe2\x80\x99s own words\n";
    }
    return text;
}

// 100 MB of text on another program's clipboard, saved and put back as a
// capture or a paste does; then read as another program gets it.
std::optional<Figure> largeClipboardKept(LoopGapMeter &meter, Helpers &helpers, const QTemporaryDir &files, Clipboard *clipboard)
{
    // This copy stays alive for the final comparison, which is why the reported peak includes it.
    const QByteArray text = hundredMegabytesOfText();
    const QString textPath = files.filePath(u"large.txt"_s);
    if (!writeFile(textPath, text)) {
        return std::nullopt;
    }
    QProcess *owner = helpers.start({ u"clipboard"_s, u"text/plain"_s, textPath }, accessibleEnvironment(false));
    if (!owner || !waitUntil([clipboard] { return !clipboard->ownsContents(); })) {
        std::puts("100 MB clipboard: the clipboard owner did not come up");
        return std::nullopt;
    }
    const double before = statusMegabytes("VmRSS");
    resetPeak();
    QElapsedTimer elapsed;
    meter.start();
    elapsed.start();
    // Saving and putting back both fall inside one measured span, so the figure covers a whole
    // save-and-restore cycle.
    const std::optional<ClipboardSnapshot> snapshot = QCoro::waitFor(ClipboardSnapshot::take(*clipboard));
    // false when nothing was saved or the restore failed.
    const bool restored = snapshot && QCoro::waitFor(snapshot->restore(*clipboard));
    const double runMs = double(elapsed.nsecsElapsed()) / 1e6;
    const double gapMs = meter.stop();
    const double peak = statusMegabytes("VmHWM");
    // The owner is gone before xclip runs, so the only contents xclip can get are the ones this
    // process put back.
    helpers.stop(owner);
    if (!restored) {
        std::puts("100 MB clipboard: not saved and put back");
        return std::nullopt;
    }
    // What another program gets from the clipboard put back.
    QProcess reader;
    // Asks for UTF8_STRING and allows up to 60 s. The output is compared only after xclip has
    // exited.
    reader.start(u"xclip"_s, { u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"UTF8_STRING"_s });
    const bool read = waitUntil([&reader] { return reader.state() == QProcess::NotRunning; }, 60000);
    const bool same = read && reader.readAllStandardOutput() == text;
    std::printf("  100 MB of text on the clipboard, saved and put back: %.0f ms, peak memory %.1f MB (%.1f MB before, the text's "
                "own copy included), served back byte for byte: %s\n",
        runMs, peak, before, same ? "yes" : "NO");
    std::fflush(stdout);
    if (!same) {
        return std::nullopt;
    }
    return Figure { u"100 MB of text on the clipboard, saved and put back"_s, gapMs, runMs };
}

// 100 MB through a pipe from another thread, read as the Wayland clipboard
// reads another program's contents.
bool largePipeRead()
{
    // Not watched by the meter. Only time, peak memory and completeness are reported.
    const QByteArray text = hundredMegabytesOfText();
    int fds[2];
    // O_CLOEXEC keeps the pipe's ends out of any process started later.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const double before = statusMegabytes("VmRSS");
    resetPeak();
    QElapsedTimer elapsed;
    elapsed.start();
    // Writes in a loop because a pipe write may take only part of the buffer. Closing the write
    // end gives the reader its end of data. On an error the writer stops early, and the comparison
    // then fails.
    std::thread writer([fd = fds[1], &text] {
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t count = ::write(fd, text.constData() + done, size_t(text.size() - done));
            if (count <= 0) {
                break;
            }
            done += count;
        }
        ::close(fd);
    });
    // Deadline 30 s from now. If no value comes back, `same` is false.
    const std::optional<QByteArray> read
        = QCoro::waitFor(PipeTransfer::readAll(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    const double runMs = double(elapsed.nsecsElapsed()) / 1e6;
    // The writer refers to `text`, so it is joined before `text` goes out of scope.
    writer.join();
    const double peak = statusMegabytes("VmHWM");
    const bool same = read && *read == text;
    std::printf("  100 MB through a pipe, as the Wayland clipboard reads it: %.0f ms, peak memory %.1f MB (%.1f MB before), whole: %s\n",
        runMs, peak, before, same ? "yes" : "NO");
    std::fflush(stdout);
    return same;
}

// A Secret Service that takes every call and never answers.
class SilentService : public QDBusVirtualObject
{
public:
    // Claims every incoming message as handled and never replies, so each caller waits for as long
    // as its own timeout allows.
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

// Runs on a session bus of its own (see main), where it holds the Secret
// Service's name itself.
int stalledSecretStore(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SilentService silent;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Under dbus-run-session this is a private bus, so taking the Secret Service name here touches
    // no real keyring. SubPath catches calls to every object path below "/".
    if (!bus.registerService(u"org.freedesktop.secrets"_s) || !bus.registerVirtualObject(u"/"_s, &silent, QDBusConnection::SubPath)) {
        std::puts("secret store: could not take the service name");
        return 1;
    }
    LibsecretSecretStore store;
    QTemporaryDir dir;
    LoopGapMeter meter;
    QElapsedTimer elapsed;
    meter.start();
    elapsed.start();
    // Building the settings store and loading the key both fall inside the measured span.
    SettingsStore settings(dir.filePath(u"Tralvento.conf"_s), &store);
    QCoro::waitFor(settings.apiKeyLoaded());
    const double runMs = double(elapsed.nsecsElapsed()) / 1e6;
    // Printed by this child process and forwarded to the parent's output. Returns 0 whatever the
    // gap.
    print({ u"key read from a secret store that never answers"_s, meter.stop(), runMs });
    return 0;
}

}

int main(int argc, char *argv[])
{
    // Checked before DISPLAY, since the secret-store run only needs a bus and a QCoreApplication.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == stalledStoreOption) {
        return stalledSecretStore(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_async: needs the X11 test session");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::optional<MainThreadWithoutGlib> withoutGlib(std::in_place);
    QApplication app(argc, argv);
    // The MainThreadWithoutGlib object exists only while QApplication is constructed.
    withoutGlib.reset();
    const std::unique_ptr<CommandPlatform> platform
        = SessionPlatform::command(PlatformChoice::DisplayServer::x11, SessionPlatform::Reach::clipboardAndKeys);
    const PlatformServices services = platform->services();
    const SelectionService selection(PlatformParts::selection(services));

    QTemporaryDir files;
    Helpers helpers;
    LoopGapMeter meter;
    std::printf("Longest gap between event-loop turns on the main thread (target: %.0f ms)\n", targetMs);
    std::fflush(stdout);
    // Only turns false when a measurement gives no figure or a transfer is incomplete. Gaps over
    // the target do not change it.
    bool complete = true;
    // The measurements run in this order and share one meter, one set of helpers and one temporary
    // directory. Idle comes first, before any helper exists.
    for (const auto &measure : std::initializer_list<std::function<std::optional<Figure>()>> {
             [&] { return idle(meter); },
             [&] { return captureViaAccessibility(meter, helpers, selection); },
             [&] { return captureViaCopy(meter, helpers, files, selection, services.clipboard); },
             [&] { return largeClipboardKept(meter, helpers, files, services.clipboard); },
         }) {
        if (const std::optional<Figure> figure = measure()) {
            print(*figure);
        } else {
            complete = false;
        }
    }
    // largePipeRead is called first so it runs even when an earlier measurement failed.
    complete = largePipeRead() && complete;

    // The secret store runs on a bus of its own, in a process of its own.
    QProcess secret;
    secret.setProcessChannelMode(QProcess::ForwardedChannels);
    secret.start(u"dbus-run-session"_s, { u"--"_s, QCoreApplication::applicationFilePath(), stalledStoreOption });
    // Success needs the child to finish within 60 s with a normal exit and code 0. The child's gap
    // never affects this result.
    complete = secret.waitForFinished(60000) && secret.exitStatus() == QProcess::NormalExit && secret.exitCode() == 0 && complete;
    return complete ? 0 : 1;
}
