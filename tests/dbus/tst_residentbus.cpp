#include "DrivenPrograms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace DrivenPrograms;

namespace {

const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString peer = QStringLiteral(DBUS_PEER);
const QString busName = u"org.tralvento.Tralvento"_s;

int run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments);
}

bool windowShown(const QString &title)
{
    return !readProgram(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, title }).trimmed().isEmpty();
}

}

// The resident program on the session bus, used by another program of the
// session the way any of them could.
class TestResidentBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void triggerOpensThePanel();
    void largeRequestLeavesItAnswering();

private:
    QTemporaryDir m_home;
    QProcess m_resident;
};

void TestResidentBus::initTestCase()
{
    if (!qEnvironmentVariableIsSet("TRALVENTO_IN_TEST_SESSION")) {
        QSKIP("needs the private session of scripts/test-session.sh");
    }
    QVERIFY(m_home.isValid());
    // Not the first launch, and a model address where nothing listens: the
    // panel shows an error at once, which is all this test needs of it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
    {
        QSettings settings(m_home.filePath(u"config/Tralvento/Tralvento.conf"_s), QSettings::IniFormat);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, u"http://127.0.0.1:9/v1"_s);
        settings.setValue(u"endpointModel"_s, u"test-model"_s);
        settings.setValue(u"hasLaunchedBefore"_s, true);
    }
    m_resident.setProcessEnvironment(environment);
    m_resident.start(tralvento, {});
    QVERIFY(m_resident.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(busName), 10000);
}

void TestResidentBus::cleanupTestCase()
{
    if (m_resident.state() != QProcess::NotRunning) {
        m_resident.kill();
        m_resident.waitForFinished(5000);
    }
}

// What a desktop's own keybinding runs: the shortcut's action, in the
// running program.
void TestResidentBus::triggerOpensThePanel()
{
    QVERIFY(!windowShown(u"^Tralvento$"_s));
    QCOMPARE(run(tralvento, { u"trigger"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(u"^Tralvento$"_s), 5000);
    // Closed again, for the next test to see it open.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!windowShown(u"^Tralvento$"_s), 5000);
}

void TestResidentBus::largeRequestLeavesItAnswering()
{
    // 100 MB passes the session bus (Debian lets messages reach 128 MiB).
    const QByteArray answer = readProgram(peer, { u"big"_s, u"100000000"_s, u"61"_s });

    QCOMPARE(run(peer, { u"ping"_s }), 0);
    QCOMPARE(run(tralvento, { u"service"_s, u"Circle back on this"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(u"^Tralvento$"_s), 5000);
    QCOMPARE(run(peer, { u"reopen"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(u"^Tralvento Settings$"_s), 5000);

    m_resident.terminate();
    QVERIFY(m_resident.waitForFinished(10000));
    QCOMPARE(m_resident.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_resident.exitCode(), 0);
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));
    const QByteArray said = m_resident.readAllStandardError();
    QVERIFY2(!said.contains("QSocketNotifier"), said.constData());
    // It was refused whole.
    QCOMPARE(answer, QByteArray("error org.tralvento.Tralvento.Error.TextTooLong\n"));
}

QTEST_GUILESS_MAIN(TestResidentBus)
#include "tst_residentbus.moc"
