#pragma once

#include "TimerSource.h"

#include <QList>
#include <QPointer>

#include <algorithm>

// Timers that fire only when the test moves time on.
class ManualTimers : public TimerSource
{
public:
    std::unique_ptr<QObject> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        auto handle = std::make_unique<QObject>();
        m_pending.append({ m_now + delay, handle.get(), std::move(fire) });
        ++started;
        return handle;
    }

    // Moves time on by `by`, firing in order every timer due by then that
    // was not cancelled, including ones a firing timer starts.
    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        for (;;) {
            m_pending.removeIf([](const Pending &timer) { return timer.handle.isNull(); });
            const auto next
                = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) { return a.due < b.due; });
            if (next == m_pending.end() || next->due > m_now) {
                return;
            }
            const std::function<void()> fire = std::move(next->fire);
            m_pending.erase(next);
            fire();
        }
    }

    // Timers started so far, fired, cancelled or pending.
    int started = 0;

private:
    struct Pending
    {
        std::chrono::milliseconds due;
        QPointer<QObject> handle;
        std::function<void()> fire;
    };
    std::chrono::milliseconds m_now { 0 };
    QList<Pending> m_pending;
};
