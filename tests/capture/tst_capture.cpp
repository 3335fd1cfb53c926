/*
 * End-to-end tests that run the tralvento binary in a live X11 session against helper programs.
 * The helpers are a Qt text field, a clipboard owner offering text, HTML and a multi-megabyte PNG,
 * xterm, xclip and xdotool. Each test starts its helpers through start, which keeps them in
 * m_processes, and runTralvento runs the binary with a 30 s limit, recording exit code, output and
 * time. Clipboard state is read type by type through xclip before and after, and the binary's
 * keeper processes are found by scanning /proc. cleanup releases keys, takes the clipboard to end
 * any keeper, then kills every helper, so each test begins clean.
 */
#include "DrivenPrograms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

// Paths to the programs come from build-time macros.
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString textWindow = QStringLiteral(TEXT_WINDOW_BINARY);
const QString clipboardOwner = QStringLiteral(CLIPBOARD_OWNER_BINARY);

// Targets that describe the transfer, not the contents.
const QStringList bookkeepingTargets { u"TARGETS"_s, u"MULTIPLE"_s, u"TIMESTAMP"_s, u"SAVE_TARGETS"_s };

// The exact ending of standard error when capture finds no selection.
const QByteArray nothingSelected = "Nothing is selected. Highlight some corporate speak first.\n";

struct Run
{
    // Stays -1 when the run timed out or ended abnormally.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Wall time from start to finish, process startup included.
    qint64 ms = 0;
};

using ClipboardContents = QMap<QString, QByteArray>;

// What the clipboard offers now, read by another program, type by type.
ClipboardContents clipboardContents()
{
    // Reads the TARGETS list, one atom name per line, and then every other target in its own xclip
    // run. Each call therefore transfers the large image again.
    ClipboardContents contents;
    const QByteArray targets = readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, u"TARGETS"_s });
    for (const QByteArray &line : targets.split('\n')) {
        const QString target = QString::fromLatin1(line.trimmed());
        if (!target.isEmpty() && !bookkeepingTargets.contains(target)) {
            contents.insert(target, readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, target }));
        }
    }
    return contents;
}

// Only types and sizes, for failure messages; the bytes themselves are not printed.
QString describe(const ClipboardContents &contents)
{
    QStringList parts;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        parts.append(u"%1 (%2 bytes)"_s.arg(it.key()).arg(it.value().size()));
    }
    return parts.join(u", "_s);
}

// Keeper processes of the binary under test, which may run them as the
// desktop program beside it; the session holds no others.
QList<qint64> keeperProcesses()
{
    // Entries that are not numbers, or whose cmdline cannot be read, are skipped. A keeper is a
    // process whose binary lies in tralvento's directory and whose first argument is
    // "keep-clipboard"; the size check makes sure that argument exists.
    QList<qint64> pids;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> argv = cmdline.readAll().split('\0');
        const QFileInfo program(QFile::decodeName(argv.at(0)));
        if (argv.size() > 2 && program.absolutePath() == QFileInfo(tralvento).absolutePath() && argv.at(1) == "keep-clipboard") {
            pids.append(pid);
        }
    }
    return pids;
}

// A missing stat file means the process is gone. The last ')' ends the command name, which may
// itself contain spaces or parentheses, and the state letter follows two characters later. A
// zombie ('Z') counts as not running.
bool isRunning(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName > 0 && line.size() > afterName + 2 && line.at(afterName + 2) != 'Z';
}

// After the name, the fields run state, then parent pid, so the second field is matched. The first
// matching entry is returned, or 0 if none.
qint64 childOf(qint64 parent)
{
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent) {
            return entry.toLongLong();
        }
    }
    return 0;
}

}

class TestCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void captureFromAccessibleField();
    void captureViaCopyPutsClipboardBack();
    void copyWaitsForHeldKeys_data();
    void copyWaitsForHeldKeys();
    void nothingSelectedLeavesClipboardAlone();
    void captureFromTerminal_data();
    void captureFromTerminal();
    void replacePastesAndKeepsClipboard_data();
    void replacePastesAndKeepsClipboard();
    void slowClipboardIsLeftAlone_data();
    void slowClipboardIsLeftAlone();

private:
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {});
    ClipboardContents startUserClipboard();
    QProcess *startTextWindow(const QString &text, const QString &selected, bool accessible);
    QProcess *startStalePrimary();
    Run runTralvento(const QStringList &arguments, const QByteArray &input = {});

    // Holds image.png, text.txt, text.html and large.txt for the whole run.
    QTemporaryDir m_files;
    // Every helper started by a test; cleanup kills those still running and clears the list.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestCapture::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QSKIP("needs the X11 test session");
    }
    QVERIFY(m_files.isValid());

    // Noise does not compress: a few megabytes of PNG.
    QImage image(1100, 900, QImage::Format_RGB32);
    // A fixed seed gives the same image, and so the same clipboard sizes, on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = random.generate();
        }
    }
    QVERIFY(image.save(m_files.filePath(u"image.png"_s), "PNG"));
    // Checked so the clipboard tests really carry a type larger than 2 MiB.
    QVERIFY(QFileInfo(m_files.filePath(u"image.png"_s)).size() > 2 * 1024 * 1024);

    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(m_files.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(u"text.txt"_s, "The user\xe2\x80\x99s own words \xe2\x9c\x93"));
    QVERIFY(write(u"text.html"_s, "<p>The user\xe2\x80\x99s <b>own</b> words</p>"));
}

void TestCapture::cleanup()
{
    // Releases keys a copyWaitsForHeldKeys row may have left down, even when that test failed
    // before its own release.
    QProcess::execute(u"xdotool"_s, { u"keyup"_s, u"shift"_s, u"ctrl"_s, u"t"_s });
    // Taking the clipboard ends any keeper; then everything this test started goes.
    if (!keeperProcesses().isEmpty()) {
        // xclip -quiet stays in the foreground; once its input is closed it takes the clipboard
        // with "done", which ends any keeper.
        QProcess *taker = start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s });
        taker->write("done");
        taker->closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(keeperProcesses().isEmpty(), 5000);
    }
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_processes.clear();
}

// An empty environment leaves the inherited one. Separate channels keep standard output lines such
// as "ready" apart from standard error. The process is kept even if it failed to start, so cleanup
// still covers it.
QProcess *TestCapture::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    if (!environment.isEmpty()) {
        process->setProcessEnvironment(environment);
    }
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    process->waitForStarted(5000);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

ClipboardContents TestCapture::startUserClipboard()
{
    // Offers three types at once: text, HTML and the large PNG.
    QProcess *owner = start(clipboardOwner,
        { u"text/plain"_s, m_files.filePath(u"text.txt"_s), u"text/html"_s, m_files.filePath(u"text.html"_s), u"image/png"_s,
            m_files.filePath(u"image.png"_s) });
    // An owner that never says "ready" yields an empty map, which the callers' checks turn into
    // failures.
    if (!waitForLine(owner, "ready")) {
        return {};
    }
    return clipboardContents();
}

QProcess *TestCapture::startTextWindow(const QString &text, const QString &selected, bool accessible)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!accessible) {
        // Without a session bus a Qt program cannot reach the accessibility bus.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
        environment.remove(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s);
    }
    // An empty selection gives start 0 and length 0, so the field opens with nothing selected.
    const qsizetype from = selected.isEmpty() ? 0 : text.indexOf(selected);
    QProcess *window = start(textWindow, { u"Field"_s, text, QString::number(from), QString::number(selected.size()) }, environment);
    // Null when the window never reports focus.
    return waitForLine(window, "ready") ? window : nullptr;
}

// Gives the primary selection to another program, so a capture that read primary instead of this
// window's selection would return the wrong words.
QProcess *TestCapture::startStalePrimary()
{
    QProcess *primary = start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"primary"_s });
    primary->write("stale words of another program");
    primary->closeWriteChannel();
    return primary;
}

Run TestCapture::runTralvento(const QStringList &arguments, const QByteArray &input)
{
    Run run;
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(tralvento, arguments);
    // Closing the write channel gives a command that reads standard input its end of file, even
    // when the input is empty.
    process.write(input);
    process.closeWriteChannel();
    // After 30 s the binary is killed and the exit code stays -1; an abnormal exit also yields -1.
    if (process.waitForFinished(30000)) {
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    } else {
        process.kill();
        process.waitForFinished();
    }
    run.ms = timer.elapsed();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // Logged for every run so CI output shows each command's exit code and timing.
    qInfo("tralvento %s: exit %d after %lld ms", qPrintable(arguments.join(u' ')), run.exitCode, static_cast<long long>(run.ms));
    if (run.exitCode < 0) {
        // A crash report (a sanitizer's among them) is the only clue a CI log keeps.
        qInfo("standard error:\n%s", run.err.constData());
    }
    return run;
}

void TestCapture::captureFromAccessibleField()
{
    const ClipboardContents before = startUserClipboard();
    QVERIFY2(before.contains(u"image/png"_s), qPrintable(describe(before)));
    // With accessibility on, capture can read the selection straight from the field.
    QVERIFY(startTextWindow(u"We need to leverage our synergies"_s, u"leverage our synergies"_s, true));

    const Run run = runTralvento({ u"capture"_s });

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("leverage our synergies"));
    // Read without a copy: the clipboard was never touched.
    QVERIFY(keeperProcesses().isEmpty());
    const ClipboardContents after = clipboardContents();
    QVERIFY2(after == before, qPrintable(describe(after)));
}

void TestCapture::captureViaCopyPutsClipboardBack()
{
    const ClipboardContents before = startUserClipboard();
    // Makes sure the multi-megabyte image is on the clipboard before the copy replaces it.
    QVERIFY2(before.value(u"image/png"_s).size() > 2 * 1024 * 1024, qPrintable(describe(before)));
    qInfo("user's clipboard: %s", qPrintable(describe(before)));
    // A stale primary selection is present, so the result must come from the copy and not from
    // primary.
    startStalePrimary();
    // Without accessibility, capture has to copy the selection through the clipboard.
    QVERIFY(startTextWindow(u"Please action the deliverables \u2713"_s, u"action the deliverables \u2713"_s, false));

    const Run run = runTralvento({ u"capture"_s });

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out), u"action the deliverables \u2713"_s);
    // The copy took the clipboard from its owner; our keeper now serves the
    // restored contents, after the command has ended.
    QCOMPARE(keeperProcesses().size(), 1);
    const ClipboardContents after = clipboardContents();
    QVERIFY2(after == before, qPrintable(u"before: "_s + describe(before) + u"\nafter: "_s + describe(after)));
}

void TestCapture::copyWaitsForHeldKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("releaseAfterMs"); // 0: held throughout
    QTest::addColumn<int>("minimumMs");

    // With shift never released, the run must still succeed and take at least 600 ms.
    QTest::newRow("shift held throughout") << u"shift"_s << 0 << 600;
    // Ctrl+T is released after 300 ms, so the run must last at least that long before copying.
    QTest::newRow("shortcut released after 300 ms") << u"ctrl+t"_s << 300 << 300;
}

void TestCapture::copyWaitsForHeldKeys()
{
    QFETCH(QString, keys);
    QFETCH(int, releaseAfterMs);
    QFETCH(int, minimumMs);

    QVERIFY(!startUserClipboard().isEmpty());
    QVERIFY(startTextWindow(u"Let us circle back offline"_s, u"circle back offline"_s, false));
    QCOMPARE(QProcess::execute(u"xdotool"_s, { u"keydown"_s, keys }), 0);
    if (releaseAfterMs > 0) {
        // Releases in the background, for example "sleep 0.3; xdotool keyup ctrl+t", while
        // tralvento is already waiting.
        start(u"sh"_s, { u"-c"_s, u"sleep %1; xdotool keyup %2"_s.arg(releaseAfterMs / 1000.0).arg(keys) });
    }

    const Run run = runTralvento({ u"capture"_s });

    // Ctrl+Shift+C would not have copied: only the copy's own modifier went
    // with the keystroke.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("circle back offline"));
    // The elapsed time shows the copy waited for the keys; on failure it prints the measured
    // milliseconds.
    QVERIFY2(run.ms >= minimumMs, QByteArray::number(run.ms));
}

void TestCapture::nothingSelectedLeavesClipboardAlone()
{
    const ClipboardContents before = startUserClipboard();
    QVERIFY(!before.isEmpty());
    startStalePrimary();
    // A null text means an empty selection, so the field has nothing selected.
    QVERIFY(startTextWindow(u"Nothing picked here"_s, QString(), false));

    const Run run = runTralvento({ u"capture"_s });

    // The other program's selection is not taken for this window's.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.endsWith(nothingSelected), run.err.constData());
    // Even the empty result takes at least 500 ms.
    QVERIFY2(run.ms >= 500, QByteArray::number(run.ms));
    QVERIFY(keeperProcesses().isEmpty());
    QCOMPARE(clipboardContents(), before);
}

void TestCapture::captureFromTerminal_data()
{
    QTest::addColumn<bool>("selectLine");
    QTest::newRow("line selected") << true;
    QTest::newRow("nothing selected") << false;
}

void TestCapture::captureFromTerminal()
{
    QFETCH(bool, selectLine);

    // A random title lets the xdotool search find only this terminal.
    const QString title = u"terminal-%1"_s.arg(QRandomGenerator::global()->generate());
    QProcess *terminal = start(u"xterm"_s,
        { u"-T"_s, title, u"-geometry"_s, u"60x5"_s, u"-e"_s, u"sh"_s, u"-c"_s, u"echo leverage synergies; exec sleep 1000"_s });
    // Asked again until found: a search fails outright when another
    // program's window goes while it reads the names.
    QByteArray window;
    // The assignment inside the condition keeps the found window id once the search succeeds.
    QTRY_VERIFY_WITH_TIMEOUT(!(window = readProgram(u"xdotool"_s, { u"search"_s, u"--name"_s, title }).trimmed()).isEmpty(), 20000);
    // --sync waits until the window is actually active.
    QCOMPARE(QProcess::execute(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, QString::fromLatin1(window) }), 0);
    qint64 sleepPid = 0;
    // Waits until the shell has exec'd sleep, the terminal's direct child. Its pid is watched
    // afterwards to catch an interrupt sent to the running program.
    QTRY_VERIFY(
        (sleepPid = childOf(terminal->processId())) != 0 && QFile(u"/proc/%1/exe"_s.arg(sleepPid)).symLinkTarget().endsWith(u"sleep"_s));
    if (selectLine) {
        // A triple click near the top-left corner selects the first line, which xterm then offers
        // as the primary selection.
        QCOMPARE(QProcess::execute(u"xdotool"_s,
                     { u"mousemove"_s, u"--window"_s, QString::fromLatin1(window), u"8"_s, u"8"_s, u"click"_s, u"--repeat"_s, u"3"_s,
                         u"--delay"_s, u"60"_s, u"1"_s }),
            0);
        // Waits until primary really holds that line before running capture.
        QTRY_COMPARE(readProgram(u"xclip"_s, { u"-selection"_s, u"primary"_s, u"-o"_s }).trimmed(), QByteArray("leverage synergies"));
    }

    const Run run = runTralvento({ u"capture"_s });

    if (selectLine) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QByteArray("leverage synergies"));
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.endsWith(nothingSelected), run.err.constData());
    }
    // No interrupt reached the running program.
    QTest::qWait(300);
    // A killed sleep would be gone or a zombie, which isRunning reports as false.
    QVERIFY(isRunning(sleepPid));
    QCOMPARE(terminal->state(), QProcess::Running);
}

void TestCapture::replacePastesAndKeepsClipboard_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    // The same words come once as arguments and once on standard input.
    QTest::newRow("arguments") << QStringList { u"replace"_s, u"cut"_s, u"costs"_s } << QByteArray();
    QTest::newRow("standard input") << QStringList { u"replace"_s } << QByteArray("cut costs");
}

void TestCapture::replacePastesAndKeepsClipboard()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);

    const ClipboardContents before = startUserClipboard();
    QVERIFY(before.contains(u"image/png"_s));
    QProcess *window = startTextWindow(u"We should leverage synergies"_s, u"leverage synergies"_s, true);
    QVERIFY(window);

    const Run run = runTralvento(arguments, input);

    QCOMPARE(run.exitCode, 0);
    // The clipboard goes back 450 ms after the paste.
    QVERIFY2(run.ms >= 450, QByteArray::number(run.ms));
    // The field reports its new text percent-encoded: "leverage synergies" replaced by "cut costs"
    // gives this line.
    QCOMPARE(waitForLine(window, "text "), std::optional(QByteArray("We%20should%20cut%20costs")));
    // Exactly one keeper serves the restored clipboard after the command ends.
    QCOMPARE(keeperProcesses().size(), 1);
    const ClipboardContents after = clipboardContents();
    QVERIFY2(after == before, qPrintable(u"before: "_s + describe(before) + u"\nafter: "_s + describe(after)));

    // The keeper leaves once another program takes the clipboard.
    QProcess *taker = start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s });
    // Writing and closing input makes xclip take the clipboard.
    taker->write("next");
    taker->closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(keeperProcesses().isEmpty(), 5000);
}

void TestCapture::slowClipboardIsLeftAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("replace") << QStringList { u"replace"_s, u"cut"_s, u"costs"_s }
                             << QByteArray("Your clipboard couldn\xe2\x80\x99t be saved in time, so it was left as it is.\n");
    QTest::newRow("capture through a copy") << QStringList {
        u"capture"_s
    } << QByteArray("Your clipboard couldn\xe2\x80\x99t be saved in time, so the selection wasn\xe2\x80\x99t copied over it.\n");
}

void TestCapture::slowClipboardIsLeftAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);

    // 100 MB of the user's text, handed over in parts too slowly for the
    // clipboard to be saved within the read's deadline.
    QByteArray large;
    large.reserve(100'000'000);
    // Lines are appended until the size reaches 100,000,000, so the file ends slightly above it.
    for (int line = 0; large.size() < 100'000'000; ++line) {
        large += "line " + QByteArray::number(line) + " of the user\xe2\x80\x99s own words\n";
    }
    QFile file(m_files.filePath(u"large.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(large) == large.size());
    file.close();
    // The slow owner serves only UTF8_STRING, and only in paced INCR parts.
    QProcess *owner = start(clipboardOwner, { u"--slow"_s, u"UTF8_STRING"_s, file.fileName() });
    QVERIFY(waitForLine(owner, "ready"));
    QProcess *window = startTextWindow(u"We should leverage synergies"_s, u"leverage synergies"_s, false);
    QVERIFY(window);

    const Run run = runTralvento(arguments);

    // Both commands must fail with 1 and print nothing on standard output.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.endsWith(message), run.err.constData());
    // Neither pasted nor copied: the field is as it was and no one else took
    // the clipboard.
    QCOMPARE(waitForLine(window, "text ", 500), std::nullopt);
    QVERIFY(keeperProcesses().isEmpty());
    // The owner exits when it loses the clipboard, so still running shows nobody took it.
    QCOMPARE(owner->state(), QProcess::Running);
    // Ends the pauses so the complete read below finishes in time.
    owner->write("fast\n");
    QVERIFY(owner->waitForBytesWritten(5000));
    const QByteArray after = readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, u"UTF8_STRING"_s });
    // Reading the whole text back shows the owner's contents survived the failed run intact.
    QCOMPARE(after.size(), large.size());
    QVERIFY(after == large);
    QCOMPARE(owner->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
