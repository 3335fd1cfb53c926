#pragma once

#include "ActivationMonitor.h"

// Activations driven by the test; reported only while started.
class FakeActivationMonitor : public ActivationMonitor
{
    Q_OBJECT

public:
    using ActivationMonitor::ActivationMonitor;

    bool start() override;
    void stop() override;
    bool isStarted() const { return m_started; }

    // Reports `application` as activated when started; true if reported.
    bool activate(const std::optional<RunningApplication> &application);

    bool available = true;
    int starts = 0;
    int stops = 0;

private:
    bool m_started = false;
};
