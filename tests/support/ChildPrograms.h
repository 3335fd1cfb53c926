/*
 * Owns every QProcess a test starts through start(), and kills and reaps any still running when
 * endAll() runs or the owner is destroyed, however the test function exits.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The programs one test function starts, all ended when it ends however
// it ended.
class ChildPrograms
{
public:
    ChildPrograms() = default;
    ChildPrograms(const ChildPrograms &) = delete;
    ChildPrograms &operator=(const ChildPrograms &) = delete;
    ~ChildPrograms() { endAll(); }

    // `environment` empty: the test's own.
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
    {
        auto process = std::make_unique<QProcess>();
        if (!environment.isEmpty()) {
            process->setProcessEnvironment(environment);
        }
        process->start(program, arguments);
        // Waits up to 5 s, but the process is kept and returned even when it did not start in that
        // time.
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    void endAll()
    {
        for (const auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        // Destroys the processes, so pointers returned by start() are invalid afterwards.
        m_processes.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
