#include "DrivenPrograms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace DrivenPrograms;

namespace {

const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString textWindow = QStringLiteral(TEXT_WINDOW_BINARY);
const QString clipboardOwner = QStringLiteral(CLIPBOARD_OWNER_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
const QString busName = u"org.tralvento.Tralvento"_s;

int run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments);
}

// What a screen reader finds in the resident program's windows.
QString spoken()
{
    return QString::fromUtf8(readProgram(u"/usr/bin/python3"_s, { screenReader, u"tralvento"_s }));
}

bool panelMapped()
{
    return !readProgram(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tralvento$"_s }).trimmed().isEmpty();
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
    void copiedAnswerOutlivesTheProgram();

private:
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {});
    QProcess *startTextWindow(const QString &text, const QString &selected);

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QProcess *m_server = nullptr;
    QProcess *m_resident = nullptr;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<std::unique_ptr<QProcess>> m_keep;
};

void TestResident::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected()) {
        QSKIP("needs the X11 test session");
    }
    QVERIFY(m_home.isValid());

    auto server = std::make_unique<QProcess>();
    server->start(sseServer, { u"--delay"_s, u"150"_s, u"Just "_s, u"say "_s, u"it."_s });
    QVERIFY(server->waitForStarted());
    QVERIFY(server->waitForReadyRead(5000));
    const QByteArray port = server->readLine().trimmed();
    QVERIFY(!port.isEmpty());
    m_server = server.get();
    m_keep.push_back(std::move(server));

    // A settings file of its own: a custom endpoint on loopback, and not the
    // first launch (which would open the settings window).
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    m_environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
    {
        QSettings settings(m_home.filePath(u"config/Tralvento/Tralvento.conf"_s), QSettings::IniFormat);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, u"http://127.0.0.1:%1/v1"_s.arg(QString::fromLatin1(port)));
        settings.setValue(u"endpointModel"_s, u"test-model"_s);
        settings.setValue(u"hasLaunchedBefore"_s, true);
    }

    auto resident = std::make_unique<QProcess>();
    resident->setProcessEnvironment(m_environment);
    resident->setProcessChannelMode(QProcess::ForwardedChannels);
    resident->start(tralvento, {});
    QVERIFY(resident->waitForStarted());
    m_resident = resident.get();
    m_keep.push_back(std::move(resident));
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(busName), 10000);
}

void TestResident::cleanupTestCase()
{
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
    run(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"t"_s, u"Return"_s, u"Escape"_s });
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_processes.clear();
}

QProcess *TestResident::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    if (!environment.isEmpty()) {
        process->setProcessEnvironment(environment);
    }
    process->start(program, arguments);
    process->waitForStarted(5000);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QProcess *TestResident::startTextWindow(const QString &text, const QString &selected)
{
    const qsizetype from = text.indexOf(selected);
    QProcess *window = start(textWindow, { u"Source"_s, text, QString::number(from), QString::number(selected.size()) });
    return waitForLine(window, "ready") ? window : nullptr;
}

void TestResident::shortcutTranslatesAndReturnReplaces()
{
    QFile text(m_home.filePath(u"clipboard.txt"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("the user\xe2\x80\x99s own clipboard");
    text.close();
    QProcess *owner = start(clipboardOwner, { u"text/plain"_s, text.fileName() });
    QVERIFY(waitForLine(owner, "ready"));
    const QByteArray before = readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
    QVERIFY(!before.isEmpty());

    QProcess *window = startTextWindow(u"We will leverage our synergies today"_s, u"leverage our synergies"_s);
    QVERIFY(window);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"--clearmodifiers"_s, u"ctrl+alt+t"_s }), 0);

    // The panel opens and the answer streams into it.
    QTRY_VERIFY_WITH_TIMEOUT(panelMapped(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"“leverage our synergies”"_s), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 10000);
    QVERIFY2(spoken().contains(u"Replace"_s), qPrintable(spoken()));
    // The source program is still the active one.
    const QByteArray active = readProgram(u"xdotool"_s, { u"getactivewindow"_s, u"getwindowname"_s }).trimmed();
    QCOMPARE(active, QByteArray("Source"));

    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Return"_s }), 0);
    QCOMPARE(waitForLine(window, "text "), std::optional(QByteArray("We%20will%20Just%20say%20it.%20today")));
    QTRY_VERIFY_WITH_TIMEOUT(!panelMapped(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), before, 5000);
}

void TestResident::serviceOpensThePanelAndItCloses()
{
    QProcess *window = startTextWindow(u"Another program"_s, u"program"_s);
    QVERIFY(window);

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
    QElapsedTimer timer;
    timer.start();
    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(tralvento, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    qInfo("second start handed over and left after %lld ms", static_cast<long long>(timer.elapsed()));
    QCOMPARE(m_resident->state(), QProcess::Running);

    // Without a running instance the service command says so.
    QProcess noBus;
    QProcessEnvironment isolated = m_environment;
    isolated.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    noBus.setProcessEnvironment(isolated);
    noBus.start(tralvento, { u"service"_s, u"text"_s });
    QVERIFY(noBus.waitForFinished(10000));
    QCOMPARE(noBus.exitCode(), 1);
    QVERIFY(!noBus.readAllStandardError().isEmpty());
}

void TestResident::copiedAnswerOutlivesTheProgram()
{
    QVERIFY(startTextWindow(u"Another program"_s, u"program"_s));
    QCOMPARE(run(tralvento, { u"service"_s, u"Let's take this offline"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 10000);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"ctrl+c"_s }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), QByteArray("Just say it."), 3000);
    // Ctrl+C leaves the panel open.
    QVERIFY(panelMapped());
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);

    // Quitting hands the copied answer to a keeper.
    m_resident->terminate();
    QVERIFY(m_resident->waitForFinished(10000));
    QCOMPARE(m_resident->exitCode(), 0);
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));
    QCOMPARE(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), QByteArray("Just say it."));
    // Another program's copy ends the keeper.
    QProcess taker;
    taker.start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s });
    taker.write("next");
    taker.closeWriteChannel();
    QTRY_COMPARE(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), QByteArray("next"));
    taker.kill();
    taker.waitForFinished();
}

QTEST_GUILESS_MAIN(TestResident)
#include "tst_resident.moc"
