#pragma once

#include "ChildPrograms.h"
#include "DrivenPrograms.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

// The resident program's environment in a lane: Wayland forced, its settings
// under `home`, its translations going to the test server on `port`.
inline QProcessEnvironment laneResidentEnvironment(const QString &home, const QByteArray &port)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("TRALVENTO_PLATFORM"), QStringLiteral("wayland"));
    // What the capture and the keys did, shown when a row fails.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral(
            "tralvento.capture.debug=true\ntralvento.replace.debug=true\ntralvento.focus.debug=true\ntralvento.panel.debug=true"));
    DrivenPrograms::writeTestServerSettings(home + QStringLiteral("/config/Tralvento/Tralvento.conf"), port);
    return environment;
}

// The resident program on Wayland with a settings folder of its own, its
// translations going to a test server that streams `answer`.
class LaneResident
{
public:
    // The test server, whose output gives the request lines; null when the
    // server did not start or the program did not take its bus name in time.
    QProcess *start(const QString &program, const QString &testServer, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        QProcess *server = m_server.start(testServer,
            { QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("Just "), QStringLiteral("say "), QStringLiteral("it.") });
        if (!server->waitForReadyRead(5000)) {
            return nullptr;
        }
        const QByteArray port = server->readLine().trimmed();
        if (port.isEmpty()) {
            return nullptr;
        }
        m_home = std::make_unique<QTemporaryDir>();
        m_environment = laneResidentEnvironment(m_home->path(), port);
        m_process = DrivenPrograms::startResidentProgram(program, m_environment, channels);
        if (!m_process->waitForStarted()) {
            return nullptr;
        }
        const QString busName = QStringLiteral("org.tralvento.Tralvento");
        QElapsedTimer waited;
        waited.start();
        while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName) && waited.elapsed() < 10000) {
            QTest::qWait(100);
        }
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName) ? server : nullptr;
    }

    // The program, null before a start.
    QProcess *process() const { return m_process.get(); }
    // The environment it was started with: a second start with it is the
    // same user's.
    QProcessEnvironment environment() const { return m_environment; }

    // Asked to quit, as the desktop would at logout, and killed only when
    // it does not; then the test server ends.
    void stop()
    {
        if (m_process) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
            m_process.reset();
        }
        m_server.endAll();
    }

private:
    ChildPrograms m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
};

// A lane test whose rows each start what they need, the resident program
// among them, all ended after each row.
class LaneRowsTest : public QObject
{
    Q_OBJECT

public:
    LaneRowsTest(QString program, QString testServer) : m_program(std::move(program)), m_testServer(std::move(testServer)) { }

protected:
    // The resident program, its translations going to the test server,
    // whose request lines come on `server`.
    bool startResident(QProcess **server)
    {
        *server = m_resident.start(m_program, m_testServer);
        return *server != nullptr;
    }

    QString m_lane;
    QString m_injector;
    ChildPrograms m_children;
    LaneResident m_resident;

private Q_SLOTS:
    void initTestCase()
    {
        m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
        if (m_lane.isEmpty()) {
            QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
        }
        m_injector = qEnvironmentVariable("TRALVENTO_KEY_INJECTOR");
        QVERIFY2(QFileInfo(m_injector).isExecutable(), qPrintable(m_injector));
    }

    void cleanup()
    {
        m_resident.stop();
        m_children.endAll();
    }

    void cleanupTestCase()
    {
        if (!m_lane.isEmpty()) {
            QProcess::execute(QStringLiteral("wl-copy"), { QStringLiteral("--clear") });
        }
    }

private:
    QString m_program;
    QString m_testServer;
};
