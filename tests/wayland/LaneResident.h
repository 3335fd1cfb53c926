#pragma once

#include "ChildPrograms.h"
#include "DrivenPrograms.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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
        QStringLiteral("tralvento.capture.debug=true\ntralvento.replace.debug=true\ntralvento.focus.debug=true"));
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
    QProcess *start(ChildPrograms &children, const QString &program, const QString &testServer)
    {
        QProcess *server = children.start(testServer,
            { QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("Just "), QStringLiteral("say "), QStringLiteral("it.") });
        if (!server->waitForReadyRead(5000)) {
            return nullptr;
        }
        const QByteArray port = server->readLine().trimmed();
        m_home = std::make_unique<QTemporaryDir>();
        m_process = DrivenPrograms::startResidentProgram(program, laneResidentEnvironment(m_home->path(), port));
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

    // Asked to quit, as the desktop would at logout, and killed only when
    // it does not.
    void stop()
    {
        if (!m_process) {
            return;
        }
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_process;
};
