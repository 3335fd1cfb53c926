#pragma once

#include "ChildPrograms.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

// The fields every lane test starts hold `fieldText` with `selected`
// selected; the test server streams `answer`.
inline const QString python = QStringLiteral("/usr/bin/python3");
inline const QString fieldText = QStringLiteral("we leverage synergies today");
inline const QString selected = QStringLiteral("leverage");
inline const QString answer = QStringLiteral("Just say it.");

// Reads the process's lines until one contains `needle`; that line.
inline std::optional<QByteArray> waitForOutput(QProcess *process, const QByteArray &needle, int timeoutMs, QByteArrayList *seen = nullptr)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        while (process->canReadLine()) {
            const QByteArray line = process->readLine().trimmed();
            if (seen) {
                seen->append(line);
            }
            if (line.contains(needle)) {
                return line;
            }
        }
        if (process->state() == QProcess::NotRunning) {
            break;
        }
        process->waitForReadyRead(50);
    }
    return std::nullopt;
}

// The fields the lane tests run on, native on Wayland: the script and the
// variable that keeps its toolkit off X11.
inline void addLaneFields()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("backend");
    QTest::newRow("GTK 3") << QStringLiteral("gtk-field.py") << QStringLiteral("GDK_BACKEND");
    QTest::newRow("Qt 6") << QStringLiteral("qt-field.py") << QStringLiteral("QT_QPA_PLATFORM");
}
