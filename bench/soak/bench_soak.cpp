// The resident program over a long session: the shortcut pressed 200 times
// in a row, with Escape in between, on a GTK 3 field (read through the
// accessibility bus over GTK's own connection), a Qt field (through the bus
// itself) and a Tk field (through PRIMARY) in turn. Every press should open
// the panel with the field's selection, and the resident memory after the
// last press should stay within 10 % of what it was after the first.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// With three fields taken in turn, 200 presses give 67 presses each to the GTK and Qt fields and
// 66 to the Tk field.
constexpr int presses = 200;
// A fraction compared against (afterSoak - afterFirst) / afterFirst: 50000 kB then 54000 kB gives
// 0.08, which is met, while 56000 kB gives 0.12, which is missed.
constexpr double memoryGrowthTarget = 0.10;

// The program paths are preprocessor macros defined outside this file.
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString qtField = QStringLiteral(QT_FIELD_BINARY);
const QString gtkField = QStringLiteral(GTK_FIELD_SCRIPT);
const QString tkField = QStringLiteral(TK_FIELD_SCRIPT);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
// Runs the GTK and Tk field scripts and the screen-reader script.
const QString python = u"/usr/bin/python3"_s;

// Gives standard output only when the program ends within 20 s with exit code 0, and an empty
// array otherwise, so callers treat a failure the same as no output.
QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

// xdotool reports on standard error when it finds no active window for a
// moment while the window manager hands on the focus.
int run(const QString &program, const QStringList &arguments)
{
    // The exit code, or -1 when the program has not ended within 20 s; the callers in this file
    // ignore it.
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(20000) ? process.exitCode() : -1;
}

// Checks the condition before each 10 ms sleep, so a condition already true returns at once; the
// limit is tested between checks, and a check that starts a process can run past it.
bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

// Each poll waits up to 10 ms for data and consumes only complete lines, so lines before the match
// are thrown away and a partial line stays buffered until its end arrives.
bool waitForLine(QProcess &process, const QByteArray &line)
{
    return waitFor(
        [&] {
            process.waitForReadyRead(10);
            while (process.canReadLine()) {
                if (process.readLine().trimmed() == line) {
                    return true;
                }
            }
            return false;
        },
        20000);
}

// Matches only a visible window whose whole name is Tralvento, because the pattern is anchored at
// both ends; a failed search reads as no panel.
bool panelShown()
{
    return !output(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tralvento$"_s }).trimmed().isEmpty();
}

// The screen-reader script's output as UTF-8, or an empty string when the script fails.
QString spoken()
{
    return QString::fromUtf8(output(python, { screenReader, u"tralvento"_s }));
}

// A line such as "VmRSS:   51234 kB" gives "   51234 kB" after the label, "51234 kB" once trimmed,
// and 51234 as its first word; 0 means the file or the line could not be read.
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

// Sorts a copy, and for an even count takes the upper middle: {10, 30, 20, 40} sorts to {10, 20,
// 30, 40} and gives index 2, which is 30.
double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One source window run as a child process: title is matched by xdotool, text is shown in the
// field, and selected must appear in what the screen reader reports.
struct Field
{
    QString title;
    QString text;
    QString selected;
    QString program;
    QStringList arguments;
    // GTK and Tk give their selection up when another program takes
    // PRIMARY, and select again when told to.
    bool selectsOnRequest;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    // Passes the selection as an offset and a length: "leverage our synergies" in "We will
    // leverage our synergies today" starts at 8 and is 22 long. The field counts as up only once
    // it prints "ready".
    bool start()
    {
        const qsizetype from = text.indexOf(selected);
        process->start(program, arguments + QStringList { title, text, QString::number(from), QString::number(selected.size()) });
        return process->waitForStarted(10000) && waitForLine(*process, "ready");
    }
};

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Returns 0, so a machine without the test session skips the bench and does not fail it.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected()) {
        std::printf("bench_soak: needs the X11 test session; skipped\n");
        return 0;
    }

    QProcess server;
    // The server's first line of output is the port it listens on, which goes into the endpoint
    // URL below.
    server.start(sseServer, { u"Just "_s, u"say "_s, u"it."_s });
    if (!server.waitForStarted() || !server.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    const QByteArray port = server.readLine().trimmed();

    // The inner scope ends the QSettings object, which writes the file before the resident program
    // reads it through XDG_CONFIG_HOME.
    QTemporaryDir home;
    {
        QSettings settings(home.filePath(u"config/Tralvento/Tralvento.conf"_s), QSettings::IniFormat);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, u"http://127.0.0.1:%1/v1"_s.arg(QString::fromLatin1(port)));
        settings.setValue(u"endpointModel"_s, u"bench"_s);
        settings.setValue(u"hasLaunchedBefore"_s, true);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));

    QProcess resident;
    resident.setProcessEnvironment(environment);
    resident.start(tralvento, {});
    // The name on the session bus is the sign that the resident program is ready, polled for up to
    // 10 s.
    const QString busName = u"org.tralvento.Tralvento"_s;
    if (!resident.waitForStarted()
        || !waitFor([&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value(); }, 10000)) {
        std::fprintf(stderr, "the resident program did not start\n");
        return 1;
    }

    Field fields[] = {
        { u"GtkSource"_s, u"We will leverage our synergies today"_s, u"leverage our synergies"_s, python, { gtkField }, true },
        { u"Source"_s, u"Please circle back on this"_s, u"circle back"_s, qtField, {}, false },
        { u"TkSource"_s, u"Let us touch base tomorrow"_s, u"touch base"_s, python, { tkField }, true },
    };
    for (Field &field : fields) {
        if (!field.start()) {
            std::fprintf(stderr, "the %s field did not come up\n", qPrintable(field.title));
            return 1;
        }
    }

    int opened = 0;
    int withSelection = 0;
    std::vector<double> toPanel;
    qint64 afterFirst = 0;
    QElapsedTimer soak;
    soak.start();
    for (int press = 0; press < presses; ++press) {
        // press % 3 takes the GTK, Qt and Tk fields in turn.
        Field &field = fields[press % std::size(fields)];
        run(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^%1$"_s.arg(field.title), u"windowactivate"_s, u"--sync"_s });
        // Stale output is drained first, so that the wait sees only the reply to this select; the
        // result of that wait is not checked.
        if (field.selectsOnRequest) {
            field.process->readAll();
            field.process->write("select\n");
            waitForLine(*field.process, "selected");
        }
        // Started just before the key, so the median also covers the xdotool start and the 10 ms
        // polling of panelShown.
        QElapsedTimer shown;
        shown.start();
        run(u"xdotool"_s, { u"key"_s, u"--clearmodifiers"_s, u"ctrl+alt+t"_s });
        if (waitFor(panelShown, 5000)) {
            ++opened;
            toPanel.push_back(double(shown.elapsed()));
            // The selection has to appear inside curly quotes in the screen reader's output within
            // 5 s.
            if (waitFor([&] { return spoken().contains(u"“%1”"_s.arg(field.selected)); }, 5000)) {
                ++withSelection;
            } else {
                std::printf("press %d (%s): the panel opened without the selection\n", press + 1, qPrintable(field.title));
            }
        } else {
            std::printf("press %d (%s): no panel\n", press + 1, qPrintable(field.title));
        }
        run(u"xdotool"_s, { u"key"_s, u"Escape"_s });
        // Whether the panel actually closed is not checked; the next press goes ahead either way.
        waitFor([] { return !panelShown(); }, 3000);
        // The baseline is taken once, after the first press and a 1 s settle.
        if (press == 0) {
            QThread::msleep(1000);
            afterFirst = residentKilobytes(resident.processId());
        }
    }
    const double soakSeconds = double(soak.elapsed()) / 1000;
    // The same 1 s settle as the baseline, so both samples are taken alike.
    QThread::msleep(1000);
    const qint64 afterSoak = residentKilobytes(resident.processId());

    std::printf("Soak: %d presses of the shortcut on GTK 3, Qt and Tk fields in turn, in %.0f s\n", presses, soakSeconds);
    std::printf("       the panel opened %d times, %d of them with the field's selection; key press to the panel found shown (polled) "
                "median %.0f ms\n",
        opened, withSelection, median(toPanel));
    std::printf("       target: every press opens the panel with the selection: %s\n", withSelection == presses ? "met" : "MISSED");
    // Growth reads as 0 when there is no baseline, and the afterFirst > 0 test below then reports
    // the target as missed.
    const double growth = afterFirst > 0 ? double(afterSoak - afterFirst) / double(afterFirst) : 0;
    std::printf("Resident memory (RSS): after the first press %.1f MB, after %d presses %.1f MB (%+.1f %%)\n", afterFirst / 1024.0, presses,
        afterSoak / 1024.0, growth * 100);
    std::printf("       target: within %.0f %% of the first press: %s\n", memoryGrowthTarget * 100,
        afterFirst > 0 && growth <= memoryGrowthTarget ? "met" : "MISSED");

    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(resident.processId()), SIGTERM);
    // The quit time runs from SIGTERM until the process ends, within a 10 s wait, and is judged
    // against 1 s.
    const bool ended = resident.waitForFinished(10000);
    std::printf(
        "Quit after the soak: %s %lld ms after SIGTERM\n", ended ? "ended" : "still running", static_cast<long long>(quitting.elapsed()));
    std::printf("       target: within 1 s: %s\n", ended && quitting.elapsed() <= 1000 ? "met" : "MISSED");
    // A program that ignored SIGTERM is killed, so that no child process outlives the bench.
    if (!ended) {
        resident.kill();
        resident.waitForFinished();
    }
    for (Field &field : fields) {
        field.process->kill();
        field.process->waitForFinished();
    }
    server.kill();
    server.waitForFinished();
    return 0;
}
