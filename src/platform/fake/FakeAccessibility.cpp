/*
 * Scripted accessibility: reads record their time-out, and trustKnown() may wait before applying a
 * pending trust value.
 */
#include "FakeAccessibility.h"

#include <QCoroTimer>
#include <QTimer>

QCoro::Task<std::optional<QString>> FakeAccessibility::focusedSelectedText(std::chrono::milliseconds timeout)
{
    readTimeouts.append(timeout);
    co_return selectedText;
}

QCoro::Task<> FakeAccessibility::trustKnown()
{
    if (trustDelay > std::chrono::milliseconds(0)) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(trustDelay);
        co_await timer;
    }
    if (laterTrust) {
        // The exchange empties laterTrust, so later calls leave trust unchanged.
        trusted = *std::exchange(laterTrust, std::nullopt);
    }
}
