/*
 * An activation sets `active` at once and is logged with its time. waitUntilActive() polls
 * `active` every 5 ms until it matches or the timeout passes.
 */
#include "FakeWorkspace.h"

#include <QCoroTimer>
#include <QTimer>

void FakeWorkspace::activate(const RunningApplication &application)
{
    activations.append({ application, std::chrono::steady_clock::now() });
    active = application;
}

QCoro::Task<bool> FakeWorkspace::waitUntilActive(std::optional<RunningApplication> application, std::chrono::milliseconds timeout)
{
    ++waits;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const bool arrived = application ? active == application : active && active->processId != ownProcessId;
        // The match is checked before the deadline, so a match already in place succeeds even with
        // a zero timeout.
        if (arrived) {
            co_return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            co_return false;
        }
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(5));
        co_await timer;
    }
}
