/*
 * Counts starts and stops and emits presses only while started.
 */
#include "FakeButtonPressMonitor.h"

bool FakeButtonPressMonitor::start()
{
    ++starts;
    // Once started, clearing `available` does not stop it.
    m_started = m_started || available;
    return m_started;
}

void FakeButtonPressMonitor::stop()
{
    ++stops;
    m_started = false;
}

bool FakeButtonPressMonitor::press(QPoint globalPosition)
{
    if (!m_started) {
        return false;
    }
    Q_EMIT buttonPressed(globalPosition);
    return true;
}
