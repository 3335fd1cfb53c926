/*
 * Counts starts and stops and emits activations only while started.
 */
#include "FakeActivationMonitor.h"

bool FakeActivationMonitor::start()
{
    ++starts;
    // Once started, start() keeps succeeding even if `available` is cleared afterwards.
    m_started = m_started || available;
    return m_started;
}

void FakeActivationMonitor::stop()
{
    ++stops;
    m_started = false;
}

bool FakeActivationMonitor::activate(const std::optional<RunningApplication> &application)
{
    if (!m_started) {
        return false;
    }
    Q_EMIT applicationActivated(application);
    return true;
}
