/*
 * End-to-end tests that run the tralvento binary as a resident program in an X11 session. They
 * press keys and read windows with xdotool and xclip, and read the panel's contents through a
 * screen-reader script. initTestCase starts an SSE server and waits for the port it prints, writes
 * settings that point the program at that port into a private config directory, and starts one
 * resident shared by every test function. Each row of copiedAnswerOutlivesTheProgram ends that
 * resident, and the next row starts a new one. Helper windows live in m_children and end after
 * each test; m_keep owns the server and every resident until cleanupTestCase.
 */
#include "ChildPrograms.h"
#include "DrivenPrograms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <iterator>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace DrivenPrograms;

namespace {

// Paths supplied to the build as macros; the scripts are run through /usr/bin/python3.
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString textWindow = QStringLiteral(TEXT_WINDOW_BINARY);
const QString clipboardOwner = QStringLiteral(CLIPBOARD_OWNER_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
const QString gtkField = QStringLiteral(GTK_FIELD_SCRIPT);
const QString tkField = QStringLiteral(TK_FIELD_SCRIPT);
// The resident program counts as running while this name is registered.
const QString busName = u"org.tralvento.Tralvento"_s;

// QProcess::execute returns the exit code, or -2 if the program could not start and -1 if it
// crashed.
int run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments);
}

// What a screen reader finds in the resident program's windows.
QString spoken()
{
    // Decoded as UTF-8 so that the curly quotes the tests look for compare as text.
    return QString::fromUtf8(readProgram(u"/usr/bin/python3"_s, { screenReader, u"tralvento"_s }));
}

bool panelMapped()
{
    // Visible means xdotool finds a shown window titled exactly Tralvento; it prints nothing
    // otherwise.
    return !readProgram(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tralvento$"_s }).trimmed().isEmpty();
}

bool activate(const QString &title)
{
    // --sync returns only once the window is active; a title that matches nothing makes the
    // command fail.
    return run(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^%1$"_s.arg(title), u"windowactivate"_s, u"--sync"_s }) == 0;
}

}

class TestResident : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void shortcutTranslatesAndReturnReplaces();
    void serviceOpensThePanelAndItCloses();
    void secondStartHandsOverAndLeaves();
    void shortcutWorksPressAfterPress();
    void copiedAnswerOutlivesTheProgram_data();
    void copiedAnswerOutlivesTheProgram();

private:
    void startResident();
    QProcess *startTextWindow(const QString &text, const QString &selected);
    QProcess *startField(const QString &program, const QString &title, const QString &text, const QString &selected);

    // Private home for the config, the data and the clipboard file, removed when the test object
    // goes.
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    // Not owning: both point into m_keep, which owns every long-lived process.
    QProcess *m_server = nullptr;
    QProcess *m_resident = nullptr;
    // Helper windows, ended after each test in cleanup.
    ChildPrograms m_children;
    // Never shrinks, so a restarted resident is added and earlier ones stay owned until
    // cleanupTestCase.
    std::vector<std::unique_ptr<QProcess>> m_keep;
};

void TestResident::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected()) {
        QSKIP("needs the X11 test session");
    }
    QVERIFY(m_home.isValid());

    auto server = std::make_unique<QProcess>();
    // The server answers with these three pieces, which together make the "Just say it." the tests
    // look for; --delay 150 is passed through.
    server->start(sseServer, { u"--delay"_s, u"150"_s, u"Just "_s, u"say "_s, u"it."_s });
    QVERIFY(server->waitForStarted());
    // Its first line is the port it listens on.
    QVERIFY(server->waitForReadyRead(5000));
    const QByteArray port = server->readLine().trimmed();
    QVERIFY(!port.isEmpty());
    // The pointer stays valid after the move, since only the unique_ptr moves, not the process.
    m_server = server.get();
    m_keep.push_back(std::move(server));

    // A settings file of its own: a custom endpoint on loopback, and not the
    // first launch (which would open the settings window).
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    m_environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
    // Written inside the XDG_CONFIG_HOME set above, which is where a resident started with
    // m_environment looks.
    writeTestServerSettings(m_home.filePath(u"config/Tralvento/Tralvento.conf"_s), port);

    startResident();
}

void TestResident::startResident()
{
    std::unique_ptr<QProcess> resident = startResidentProgram(tralvento, m_environment);
    QVERIFY(resident->waitForStarted());
    m_resident = resident.get();
    m_keep.push_back(std::move(resident));
    // The bus name appearing marks the resident as ready; this waits up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(busName), 10000);
}

void TestResident::cleanupTestCase()
{
    // The orderly end is checked only when the resident still runs and no test failed; otherwise
    // the loop below kills it.
    if (m_resident && m_resident->state() == QProcess::Running && !QTest::currentTestFailed()) {
        m_resident->terminate();
        QVERIFY(m_resident->waitForFinished(10000));
        QCOMPARE(m_resident->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_resident->exitCode(), 0);
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));
    }
    for (const auto &process : m_keep) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void TestResident::cleanup()
{
    // Releases any key a failed test may have left down, so it cannot modify the next test's
    // keystrokes.
    run(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"t"_s, u"Return"_s, u"Escape"_s });
    m_children.endAll();
}

QProcess *TestResident::startTextWindow(const QString &text, const QString &selected)
{
    // The window takes a start offset and a length: "leverage our synergies" in "We will leverage
    // our synergies today" is offset 8, length 22.
    const qsizetype from = text.indexOf(selected);
    QProcess *window = m_children.start(textWindow, { u"Source"_s, text, QString::number(from), QString::number(selected.size()) });
    // Null unless the window reported ready.
    return waitForLine(window, "ready") ? window : nullptr;
}

// A field of another toolkit (gtk_field.py, tk_field.py), its text selected.
QProcess *TestResident::startField(const QString &program, const QString &title, const QString &text, const QString &selected)
{
    const qsizetype from = text.indexOf(selected);
    QProcess *field
        = m_children.start(u"/usr/bin/python3"_s, { program, title, text, QString::number(from), QString::number(selected.size()) });
    return waitForLine(field, "ready") ? field : nullptr;
}

void TestResident::shortcutTranslatesAndReturnReplaces()
{
    QFile text(m_home.filePath(u"clipboard.txt"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // Includes non-ASCII bytes, so restoring the clipboard must keep the text exact.
    text.write("the user\xe2\x80\x99s own clipboard");
    text.close();
    // This helper holds the clipboard with the file's content as text/plain.
    QProcess *owner = m_children.start(clipboardOwner, { u"text/plain"_s, text.fileName() });
    QVERIFY(waitForLine(owner, "ready"));
    // Snapshot of the clipboard, compared once the panel closes.
    const QByteArray before = readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
    QVERIFY(!before.isEmpty());

    QProcess *window = startTextWindow(u"We will leverage our synergies today"_s, u"leverage our synergies"_s);
    QVERIFY(window);
    // --clearmodifiers keeps modifiers that are held down from changing the shortcut xdotool
    // sends.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"--clearmodifiers"_s, u"ctrl+alt+t"_s }), 0);

    // The panel opens and the answer streams into it.
    QTRY_VERIFY_WITH_TIMEOUT(panelMapped(), 5000);
    // The panel shows the selection it was given in curly quotes.
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"“leverage our synergies”"_s), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 10000);
    QVERIFY2(spoken().contains(u"Replace"_s), qPrintable(spoken()));
    // The source program is still the active one.
    const QByteArray active = readProgram(u"xdotool"_s, { u"getactivewindow"_s, u"getwindowname"_s }).trimmed();
    QCOMPARE(active, QByteArray("Source"));

    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Return"_s }), 0);
    // The window reports its text percent-encoded, with the selection replaced by the streamed
    // answer, so spaces read %20.
    QCOMPARE(waitForLine(window, "text "), std::optional(QByteArray("We%20will%20Just%20say%20it.%20today")));
    QTRY_VERIFY_WITH_TIMEOUT(!panelMapped(), 3000);
    // The user's clipboard again holds what it held before the shortcut.
    QTRY_COMPARE_WITH_TIMEOUT(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), before, 5000);
}

void TestResident::serviceOpensThePanelAndItCloses()
{
    QProcess *window = startTextWindow(u"Another program"_s, u"program"_s);
    QVERIFY(window);

    // The service subcommand hands the text to the resident and exits 0.
    QCOMPARE(run(tralvento, { u"service"_s, u"Circle back on this"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(panelMapped(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"“Circle back on this”"_s), 5000);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!panelMapped(), 3000);
    // Escape went to the panel, not to the program underneath.
    QVERIFY(!waitForLine(window, "text ", 300));

    QCOMPARE(run(tralvento, { u"service"_s, u"Touch base"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(panelMapped(), 5000);
    // A click into the other program closes the panel and still reaches it.
    QCOMPARE(run(u"xdotool"_s, { u"mousemove"_s, u"5"_s, u"790"_s, u"click"_s, u"1"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!panelMapped(), 3000);
}

void TestResident::secondStartHandsOverAndLeaves()
{
    // Times the whole second run; the time is logged only, not checked.
    QElapsedTimer timer;
    timer.start();
    QProcess second;
    second.setProcessEnvironment(m_environment);
    // No arguments, and the same environment as the resident already on the bus.
    second.start(tralvento, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    qInfo("second start handed over and left after %lld ms", static_cast<long long>(timer.elapsed()));
    // The first instance keeps running.
    QCOMPARE(m_resident->state(), QProcess::Running);

    // Without a running instance the service command says so.
    QProcess noBus;
    QProcessEnvironment isolated = m_environment;
    // A bus address that leads nowhere, so no running instance can be found.
    isolated.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    noBus.setProcessEnvironment(isolated);
    noBus.start(tralvento, { u"service"_s, u"text"_s });
    QVERIFY(noBus.waitForFinished(10000));
    QCOMPARE(noBus.exitCode(), 1);
    QVERIFY(!noBus.readAllStandardError().isEmpty());
}

void TestResident::shortcutWorksPressAfterPress()
{
    // GTK is read through the accessibility bus over a connection of its
    // own, Qt over the bus itself, Tk through PRIMARY.
    struct Field
    {
        QString title;
        QString selected;
        QProcess *process;
    };
    QProcess *gtk = startField(gtkField, u"GtkSource"_s, u"We will leverage our synergies today"_s, u"leverage our synergies"_s);
    QVERIFY(gtk);
    QProcess *qt = startTextWindow(u"Please circle back on this"_s, u"circle back"_s);
    QVERIFY(qt);
    QProcess *tk = startField(tkField, u"TkSource"_s, u"Let us touch base tomorrow"_s, u"touch base"_s);
    QVERIFY(tk);
    // The Qt window's process is left null, so it is never sent select; only GTK and Tk need their
    // selection renewed.
    const Field fields[] = {
        { u"GtkSource"_s, u"leverage our synergies"_s, gtk },
        { u"Source"_s, u"circle back"_s, nullptr },
        { u"TkSource"_s, u"touch base"_s, tk },
    };

    // Three rounds over the three fields.
    constexpr int presses = 9;
    for (int press = 0; press < presses; ++press) {
        // press % 3 walks GtkSource, Source, TkSource, so press index 3 is GtkSource again.
        const Field &field = fields[press % std::size(fields)];
        const QByteArray where = "press " + QByteArray::number(press + 1) + " in " + field.title.toUtf8();
        QVERIFY2(activate(field.title), where.constData());
        // Selected again: another program's selection since took PRIMARY,
        // and GTK and Tk give theirs up with it.
        if (field.process) {
            // Drops earlier output so the wait sees only the new selected line.
            field.process->readAll();
            field.process->write("select\n");
            QVERIFY2(waitForLine(field.process, "selected"), where.constData());
        }
        QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"--clearmodifiers"_s, u"ctrl+alt+t"_s }), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(panelMapped(), where.constData(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            spoken().contains(u"“%1”"_s.arg(field.selected)), QByteArray(where + ": " + spoken().toUtf8()).constData(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), where.constData(), 10000);
        QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
        // The panel is closed before the next press.
        QTRY_VERIFY2_WITH_TIMEOUT(!panelMapped(), where.constData(), 3000);
    }
}

void TestResident::copiedAnswerOutlivesTheProgram_data()
{
    QTest::addColumn<int>("signal");
    // SIGTERM comes first, to the program that has read every kind of field.
    QTest::newRow("SIGTERM") << SIGTERM;
    // The terminal the program was started from closing.
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestResident::copiedAnswerOutlivesTheProgram()
{
    QFETCH(int, signal);
    // Each row ends the resident, so each row starts one if needed.
    if (m_resident->state() != QProcess::Running) {
        startResident();
    }
    QVERIFY(startTextWindow(u"Another program"_s, u"program"_s));
    QCOMPARE(run(tralvento, { u"service"_s, u"Let's take this offline"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 10000);
    // With the panel showing the answer, Ctrl+C copies it.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"ctrl+c"_s }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), QByteArray("Just say it."), 3000);
    // Ctrl+C leaves the panel open.
    QVERIFY(panelMapped());
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);

    // Quitting hands the copied answer to a keeper, and ends at once whatever
    // the program's threads are doing.
    QElapsedTimer quitting;
    quitting.start();
    // The signal goes straight to the resident's process id.
    QCOMPARE(::kill(pid_t(m_resident->processId()), signal), 0);
    // Three seconds bounds how long quitting may take.
    const bool ended = m_resident->waitForFinished(3000);
    qInfo("ended %lld ms after the signal", static_cast<long long>(quitting.elapsed()));
    QVERIFY(ended);
    QCOMPARE(m_resident->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_resident->exitCode(), 0);
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));
    // The answer is still on the clipboard after the program has gone.
    QCOMPARE(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), QByteArray("Just say it."));
    // Another program's copy ends the keeper.
    QProcess taker;
    // xclip -quiet stays in the foreground, holding the clipboard it takes with "next".
    taker.start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s });
    taker.write("next");
    taker.closeWriteChannel();
    QTRY_COMPARE(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), QByteArray("next"));
    // Killed, since it keeps holding the clipboard until it ends.
    taker.kill();
    taker.waitForFinished();
}

QTEST_GUILESS_MAIN(TestResident)
#include "tst_resident.moc"
