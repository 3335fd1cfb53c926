#pragma once

// Helpers for tests that drive other programs as a user would: run a
// program for its output, wait for a line a child program prints.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>

#include <csignal>
#include <memory>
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

// The text of `application`'s focused text field, as tests/wayland/
// atspi-texts.py (`textsScript`) lists its fields; null when none has the
// focus.
inline QString focusedFieldText(const QString &textsScript, const QString &application)
{
    const QByteArrayList lines = readProgram(QStringLiteral("/usr/bin/python3"), { textsScript, application }).split('\n');
    for (const QByteArray &line : lines) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("focused")).toBool()) {
            return entry.value(QStringLiteral("text")).toString(QStringLiteral(""));
        }
    }
    return {};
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

// Settings in `path` that send the resident program's translations to the
// loopback test server on `port`, its first start behind it.
inline void writeTestServerSettings(const QString &path, const QByteArray &port)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("provider"), QStringLiteral("openAICompatible"));
    settings.setValue(QStringLiteral("endpointURL"), QStringLiteral("http://127.0.0.1:%1/v1").arg(QString::fromLatin1(port)));
    settings.setValue(QStringLiteral("endpointModel"), QStringLiteral("test-model"));
    settings.setValue(QStringLiteral("hasLaunchedBefore"), true);
}

// The resident program started as from a terminal (SIGHUP at its default,
// even when the test runs under nohup), its output passed through unless
// `channels` keeps some of it for the test to read.
inline std::unique_ptr<QProcess> startResidentProgram(
    const QString &program, const QProcessEnvironment &environment, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
{
    auto resident = std::make_unique<QProcess>();
    resident->setProcessEnvironment(environment);
    resident->setProcessChannelMode(channels);
    resident->setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
    resident->start(program, {});
    return resident;
}

}
