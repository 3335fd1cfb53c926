#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// Where one-shot timers come from: the event loop's, or ones a test moves on
// by hand.
class TimerSource
{
public:
    virtual ~TimerSource() = default;

    // Calls `fire` once, `delay` from now, on this thread; destroying the
    // returned handle first cancels it.
    virtual std::unique_ptr<QObject> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) = 0;

    // Precise timers of the event loop.
    static TimerSource &system();
};
