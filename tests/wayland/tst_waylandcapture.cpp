// `tralvento capture` and `tralvento replace` in the Wayland lane this runs
// in (scripts/wayland-session.sh kde|gnome), against fields on Wayland and a
// terminal under Xwayland; the resident program's capture through the
// primary selection of a field that is not on the accessibility bus; and a
// clipboard owner that never stops sending, given up by both.
#include "DrivenPrograms.h"
#include "Lane.h"
#include "LaneResident.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
const QString endlessDataControlOwner = QStringLiteral(ENDLESS_DATA_CONTROL_OWNER);
const QString incrOwner = QStringLiteral(INCR_CLIPBOARD_OWNER);

QString helper(const QString &name)
{
    return helpers + u'/' + name;
}

struct CommandRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CommandRun runCommand(const QStringList &arguments)
{
    QProcess process;
    // What the command did, with the time, shown when a row fails.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_LOGGING_RULES"_s, u"tralvento.*.debug=true"_s);
    environment.insert(u"QT_MESSAGE_PATTERN"_s, u"%{time h:mm:ss.zzz} %{category}: %{message}"_s);
    process.setProcessEnvironment(environment);
    process.start(tralvento, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

QString clipboardText()
{
    return QString::fromUtf8(readProgram(u"wl-paste"_s, { u"--no-newline"_s }));
}

// The peak resident memory of a running process, in MB.
std::optional<double> peakMegabytes(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return std::nullopt;
}

// The field's last "text" line within `timeoutMs`, or its text unchanged.
QString fieldTextAfter(QProcess *field, const QString &expected, int timeoutMs)
{
    QString last = fieldText;
    QElapsedTimer waited;
    waited.start();
    while (last != expected && waited.elapsed() < timeoutMs) {
        const std::optional<QByteArray> line = waitForLine(field, "text ", int(timeoutMs - waited.elapsed()));
        if (!line) {
            break;
        }
        last = QString::fromUtf8(QByteArray::fromPercentEncoding(*line));
    }
    return last;
}

}

class TestWaylandCapture : public LaneRowsTest
{
    Q_OBJECT

public:
    TestWaylandCapture() : LaneRowsTest(tralvento, sseServer) { }

private Q_SLOTS:
    void captureReadsTheFocusedSelection_data();
    void captureReadsTheFocusedSelection();
    void replacePastesOrSaysWhyNot_data();
    void replacePastesOrSaysWhyNot();
    void terminalWithoutSafeKeysGetsNoPaste();
    void primarySelectionOfTheFieldInFront();
    void primarySelectionOfAnotherProgramIsNotTaken();
    void keyTypedIntoThePanelReachesTheField();
    void endlessClipboardIsGivenUp_data();
    void endlessClipboardIsGivenUp();

private:
    QProcess *startField();
    // GNOME's portal asks before each new keystroke session: answers Share.
    QProcess *answerPortalDialog();
    // A GTK field on Wayland; `accessible` false keeps it off the bus.
    QProcess *startGtkField(const QString &name, int selectionLength, bool accessible);
    // Another program owning the clipboard that never stops sending: through
    // data-control on KWin; on GNOME, where Xwayland's clipboard is the one
    // read, an X11 owner whose transfer in parts never ends.
    QProcess *startEndlessOwner();
};

QProcess *TestWaylandCapture::startField()
{
    QFETCH(QString, script);
    QFETCH(QString, backend);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(backend, u"wayland"_s);
    const QString name = u"tralvento-capture-"_s + QFileInfo(script).baseName();
    QProcess *field = m_children.start(python,
        { helper(script), name, fieldText, QString::number(fieldText.indexOf(selected)), QString::number(selected.size()) }, environment);
    if (waitForLine(field, "platform ", 20000) != std::optional(QByteArray("wayland")) || !waitForLine(field, "ready", 20000)) {
        qWarning("the field does not run on Wayland with the keyboard");
        return nullptr;
    }
    return field;
}

void TestWaylandCapture::captureReadsTheFocusedSelection_data()
{
    addLaneFields();
}

void TestWaylandCapture::captureReadsTheFocusedSelection()
{
    QProcess *field = startField();
    QVERIFY(field);

    // The field registers on the accessibility bus on its own time.
    CommandRun run;
    QTRY_VERIFY_WITH_TIMEOUT((run = runCommand({ u"capture"_s })).exitCode == 0, 20000);
    QCOMPARE(QString::fromUtf8(run.out), selected);
    // Read again, as a user would: the command keeps nothing between runs.
    run = runCommand({ u"capture"_s });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(QString::fromUtf8(run.out), selected);
}

void TestWaylandCapture::replacePastesOrSaysWhyNot_data()
{
    addLaneFields();
}

// The command pastes through its own portal session and puts the clipboard
// back: through data-control on KWin, through Xwayland's clipboard, which
// GNOME shares with Wayland programs, on GNOME.
void TestWaylandCapture::replacePastesOrSaysWhyNot()
{
    QFETCH(QString, script);
    const QString before = u"the user's clipboard for "_s + script;
    // Before the field maps: without data-control wl-copy takes the
    // keyboard for a moment to set the clipboard.
    QCOMPARE(QProcess::execute(u"wl-copy"_s, { before }), 0);
    QProcess *field = startField();
    QVERIFY(field);

    QProcess *dialog = answerPortalDialog();
    const CommandRun run = runCommand({ u"replace"_s, u"--"_s, u"plain words"_s });
    QVERIFY2(run.exitCode == 0, qPrintable(u"exit code %1: "_s.arg(run.exitCode) + QString::fromUtf8(run.err)));
    const QString pasted = u"we plain words synergies today"_s;
    const QString text = fieldTextAfter(field, pasted, 10000);
    QVERIFY2(text == pasted, qPrintable(u"the field holds \"%1\"; the command logged:\n"_s.arg(text) + QString::fromUtf8(run.err)));
    QCOMPARE(clipboardText(), before);
    if (dialog) {
        QVERIFY(dialog->waitForFinished(10000));
        QCOMPARE(dialog->exitCode(), 0);
    }
}

// xterm turns Ctrl+Shift+V into the same control character as Ctrl+V, so it
// is sent neither, and the command fails instead of claiming a paste.
void TestWaylandCapture::terminalWithoutSafeKeysGetsNoPaste()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString log = folder.filePath(u"keys.log"_s);
    m_children.start(u"xterm"_s, { u"-e"_s, python, helper(u"tty-keys.py"_s), log });
    const auto logged = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("ready"), 20000);
    // A typed key proves the terminal has the keyboard.
    QTRY_VERIFY_WITH_TIMEOUT((QProcess::execute(m_injector, { u"type:a"_s }), logged().contains("61")), 20000);

    answerPortalDialog();
    const CommandRun run = runCommand({ u"replace"_s, u"--"_s, u"plain words"_s });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Nothing was pasted: the terminal in front has no paste key that is safe to send"), run.err.constData());
    // What the terminal got after the typed key: nothing (0x16 is Ctrl+V).
    QTest::qWait(1000);
    QList<QByteArray> received = logged();
    received.removeAll(QByteArray());
    QCOMPARE(received.mid(received.lastIndexOf("61") + 1), QList<QByteArray>());
}

QProcess *TestWaylandCapture::answerPortalDialog()
{
    if (m_lane != u"gnome") {
        return nullptr;
    }
    return m_children.start(python,
        { helper(u"atspi-click.py"_s), u"--timeout"_s, u"30"_s, u"xdg-desktop-portal-gnome"_s, u"Allow remote interaction:check box"_s,
            u"Share:push button"_s });
}

QProcess *TestWaylandCapture::startGtkField(const QString &name, int selectionLength, bool accessible)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GDK_BACKEND"_s, u"wayland"_s);
    if (!accessible) {
        environment.insert(u"NO_AT_BRIDGE"_s, u"1"_s);
    }
    QProcess *field = m_children.start(python,
        { helper(u"gtk-field.py"_s), name, fieldText, QString::number(fieldText.indexOf(selected)), QString::number(selectionLength) },
        environment);
    return waitForLine(field, "ready", 20000) ? field : nullptr;
}

// A field off the accessibility bus selects after the resident program has
// started: the shortcut's capture reads it from the primary selection, and
// the translation is asked for it.
void TestWaylandCapture::primarySelectionOfTheFieldInFront()
{
    QProcess *server = nullptr;
    QVERIFY(startResident(&server));
    QVERIFY(startGtkField(u"tralvento-primary-field"_s, int(selected.size()), false));
    // The field claims the primary selection on its own time.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readProgram(u"wl-paste"_s, { u"--primary"_s, u"--no-newline"_s })), selected, 5000);

    QCOMPARE(runCommand({ u"trigger"_s }).exitCode, 0);
    const std::optional<QByteArray> request = waitForLine(server, "{", 15000);
    QVERIFY(request);
    QVERIFY2(request->contains(selected.toUtf8()), request->constData());
    QVERIFY(QProcess::execute(m_injector, { u"key:Escape"_s }) == 0);
}

// The same selection, made before another field took the focus, is that
// program's and not the front one's: nothing is asked for.
void TestWaylandCapture::primarySelectionOfAnotherProgramIsNotTaken()
{
    QProcess *server = nullptr;
    QVERIFY(startResident(&server));
    QVERIFY(startGtkField(u"tralvento-primary-earlier"_s, int(selected.size()), false));
    // On the bus and with nothing selected, so its own read finds nothing.
    QVERIFY(startGtkField(u"tralvento-primary-front"_s, 0, true));
    // The field claims the primary selection on its own time.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readProgram(u"wl-paste"_s, { u"--primary"_s, u"--no-newline"_s })), selected, 5000);

    QCOMPARE(runCommand({ u"trigger"_s }).exitCode, 0);
    const std::optional<QByteArray> request = waitForLine(server, "{", 5000);
    QVERIFY2(!request, request ? request->constData() : "");
    QVERIFY(QProcess::execute(m_injector, { u"key:Escape"_s }) == 0);
}

// A key meant for the application closes the panel and is typed over the
// selection once the field has the focus back.
void TestWaylandCapture::keyTypedIntoThePanelReachesTheField()
{
    QProcess *server = nullptr;
    QVERIFY(startResident(&server));
    const QString name = u"tralvento-type-through"_s;
    QProcess *field = startGtkField(name, int(selected.size()), true);
    QVERIFY(field);
    // The field joins the accessibility bus on its own time; until then the
    // capture would copy, which GNOME asks about first.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(python, { helper(u"atspi-select.py"_s), name, selected }) == 0, 20000);

    QCOMPARE(runCommand({ u"trigger"_s }).exitCode, 0);
    QVERIFY(waitForLine(field, "focus-out", 15000));
    QVERIFY(waitForLine(server, "{", 15000));
    // The key is the program's first: GNOME asks before it goes.
    QProcess *dialog = answerPortalDialog();
    QVERIFY(QProcess::execute(m_injector, { u"type:Z"_s }) == 0);
    if (dialog) {
        QVERIFY(dialog->waitForFinished(30000));
        QCOMPARE(dialog->exitCode(), 0);
    }
    const QString typed = u"we Z synergies today"_s;
    QCOMPARE(fieldTextAfter(field, typed, 10000), typed);
}

QProcess *TestWaylandCapture::startEndlessOwner()
{
    QProcess *owner = m_lane == u"gnome" ? m_children.start(incrOwner, { u"UTF8_STRING"_s, u"1048576"_s, u"endless"_s })
                                         : m_children.start(endlessDataControlOwner, { u"text/plain;charset=utf-8"_s, u"text/plain"_s });
    return waitForLine(owner, "owned", 10000) ? owner : nullptr;
}

void TestWaylandCapture::endlessClipboardIsGivenUp_data()
{
    QTest::addColumn<bool>("fromPanel");
    QTest::newRow("Return in the panel") << true;
    QTest::newRow("replace command") << false;
}

// The owner's bytes never end: the read gives up within its time, without
// taking the memory they would fill, and nothing is pasted; the user is told
// why, and the owner keeps the clipboard.
void TestWaylandCapture::endlessClipboardIsGivenUp()
{
    QFETCH(bool, fromPanel);
    const QByteArray notSaved = "Your clipboard couldn\xe2\x80\x99t be saved in time, so it was left as it is.";
    // The read begins once the keystrokes are granted; then it has its own
    // five seconds and a little more.
    const int refusalMs = 6000;
    [[maybe_unused]] const int megabytesAtMost = 600;

    QProcess *server = nullptr;
    if (fromPanel) {
        QVERIFY(startResident(&server));
    }
    const QString name = u"tralvento-endless-"_s + QString::number(int(fromPanel));
    QProcess *field = startGtkField(name, int(selected.size()), true);
    QVERIFY(field);
    QProcess *owner = startEndlessOwner();
    QVERIFY(owner);

    std::optional<double> peak;
    QElapsedTimer sinceGranted;
    if (fromPanel) {
        QCOMPARE(QProcess::execute(tralvento, { u"service"_s, selected }), 0);
        QVERIFY(waitForLine(field, "focus-out", 5000));
        const auto spoken = [] { return readProgram(python, { screenReader, u"tralvento"_s }); };
        QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer.toUtf8()), 10000);
        QProcess *dialog = answerPortalDialog();
        QVERIFY(QProcess::execute(m_injector, { u"key:Return"_s }) == 0);
        if (dialog) {
            QVERIFY(dialog->waitForFinished(30000));
            QCOMPARE(dialog->exitCode(), 0);
        }
        sinceGranted.start();
        QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(notSaved), refusalMs);
        qInfo("told after %lld ms", sinceGranted.elapsed());
        // The notice stands beside the answer, which is still there to copy.
        QVERIFY(spoken().contains(answer.toUtf8()));
        peak = peakMegabytes(m_resident.process()->processId());
    } else {
        QProcess *dialog = answerPortalDialog();
        QProcess command;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_LOGGING_RULES"_s, u"tralvento.*.debug=true"_s);
        command.setProcessEnvironment(environment);
        // GNU time gives the command's peak once it has ended.
        command.start(u"/usr/bin/time"_s, { u"-f"_s, u"peak %M"_s, tralvento, u"replace"_s, u"--"_s, u"plain words"_s });
        QVERIFY(command.waitForStarted());
        if (dialog) {
            QVERIFY(dialog->waitForFinished(30000));
            QCOMPARE(dialog->exitCode(), 0);
        }
        sinceGranted.start();
        const bool ended = command.waitForFinished(refusalMs);
        const QByteArray err = command.readAllStandardError();
        QVERIFY2(ended, err.constData());
        qInfo("ended after %lld ms", sinceGranted.elapsed());
        QCOMPARE(command.exitCode(), 1);
        QVERIFY2(err.contains(notSaved), err.constData());
        const QByteArray peakLine = err.trimmed().split('\n').constLast();
        if (peakLine.startsWith("peak ")) {
            peak = peakLine.mid(5).toDouble() / 1024;
        }
    }
    QVERIFY(peak);
    qInfo("peak memory %.1f MB", *peak);
    // The programs come from the same build as this test: under
    // AddressSanitizer their shadow memory and quarantine swell the peak.
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(*peak < megabytesAtMost, QByteArray::number(*peak).constData());
#endif
    // Nothing pasted, and no one else took the clipboard.
    QVERIFY(!waitForLine(field, "text ", 1000));
    QCOMPARE(owner->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestWaylandCapture)
#include "tst_waylandcapture.moc"
