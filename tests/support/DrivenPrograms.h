#pragma once

// Helpers for tests that drive other programs as a user would: run a
// program for its output, wait for a line a child program prints.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace DrivenPrograms {

// The standard output of a program that succeeded; empty otherwise.
inline QByteArray readProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty()) {
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

// Waits for a line of the process's output that starts with `prefix` and
// returns the rest of it.
inline std::optional<QByteArray> waitForLine(QProcess *process, const QByteArray &prefix, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        while (process->canReadLine()) {
            const QByteArray line = process->readLine().chopped(1);
            if (line.startsWith(prefix)) {
                return line.mid(prefix.size());
            }
        }
        if (process->state() == QProcess::NotRunning) {
            break;
        }
        process->waitForReadyRead(50);
    }
    return std::nullopt;
}

}
