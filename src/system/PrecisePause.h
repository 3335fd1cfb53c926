#pragma once

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>

// A coarse timer may fire several percent late; the short, counted waits of
// capture and replace run on a precise monotonic timer.
inline QCoro::Task<> precisePause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}
