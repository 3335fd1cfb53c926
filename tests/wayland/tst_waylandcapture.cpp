// `tralvento capture` and `tralvento replace` in the Wayland lane this runs
// in (scripts/wayland-session.sh kde|gnome), against fields on Wayland and a
// terminal under Xwayland.
#include "DrivenPrograms.h"
#include "LaneChildren.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

const QString python = u"/usr/bin/python3"_s;
const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString fieldText = u"we leverage synergies today"_s;
const QString selected = u"leverage"_s;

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

class TestWaylandCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void captureReadsTheFocusedSelection_data();
    void captureReadsTheFocusedSelection();
    void replacePastesOrSaysWhyNot_data();
    void replacePastesOrSaysWhyNot();
    void terminalWithoutSafeKeysGetsNoPaste();

private:
    QProcess *startField();

    QString m_lane;
    QString m_injector;
    LaneChildren m_children;
};

void TestWaylandCapture::initTestCase()
{
    m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
    if (m_lane.isEmpty()) {
        QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
    }
    m_injector = qEnvironmentVariable("TRALVENTO_KEY_INJECTOR");
    QVERIFY2(QFileInfo(m_injector).isExecutable(), qPrintable(m_injector));
}

void TestWaylandCapture::cleanup()
{
    m_children.endAll();
}

void TestWaylandCapture::cleanupTestCase()
{
    if (!m_lane.isEmpty()) {
        QProcess::execute(u"wl-copy"_s, { u"--clear"_s });
    }
}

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
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out), selected);
}

void TestWaylandCapture::replacePastesOrSaysWhyNot_data()
{
    addLaneFields();
}

// KWin offers data-control, so the command pastes through its own portal
// session and puts the clipboard back; GNOME lets no program without a
// window set the clipboard, and the command says so and touches nothing.
void TestWaylandCapture::replacePastesOrSaysWhyNot()
{
    QFETCH(QString, script);
    const QString before = u"the user's clipboard for "_s + script;
    // Before the field maps: without data-control wl-copy takes the
    // keyboard for a moment to set the clipboard.
    QCOMPARE(QProcess::execute(u"wl-copy"_s, { before }), 0);
    QProcess *field = startField();
    QVERIFY(field);

    const CommandRun run = runCommand({ u"replace"_s, u"--"_s, u"plain words"_s });
    if (m_lane == u"kde") {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString pasted = u"we plain words synergies today"_s;
        QCOMPARE(fieldTextAfter(field, pasted, 10000), pasted);
        QCOMPARE(clipboardText(), before);
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Nothing was pasted: this desktop lets no program without a window of its own set the clipboard."),
            run.err.constData());
        QCOMPARE(fieldTextAfter(field, u"-"_s, 1500), fieldText);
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

    const CommandRun run = runCommand({ u"replace"_s, u"--"_s, u"plain words"_s });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Nothing was pasted: "), run.err.constData());
    if (m_lane == u"kde") {
        QVERIFY2(run.err.contains("the terminal in front has no paste key that is safe to send"), run.err.constData());
    }
    // What the terminal got after the typed key: nothing (0x16 is Ctrl+V).
    QTest::qWait(1000);
    QList<QByteArray> received = logged();
    received.removeAll(QByteArray());
    QCOMPARE(received.mid(received.lastIndexOf("61") + 1), QList<QByteArray>());
}

QTEST_GUILESS_MAIN(TestWaylandCapture)
#include "tst_waylandcapture.moc"
