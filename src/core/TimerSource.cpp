/*
 * Supplies the event loop's timers. Each call makes a precise single-shot QTimer that owns its
 * connection to `fire`, and system() returns one shared instance.
 */
#include "TimerSource.h"

#include <QTimer>

namespace {

class SystemTimers : public TimerSource
{
public:
    std::unique_ptr<QObject> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
        timer->start(delay);
        return timer;
    }
};

}

TimerSource &TimerSource::system()
{
    static SystemTimers timers;
    return timers;
}
