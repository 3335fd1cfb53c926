#pragma once

#include "ButtonPressMonitor.h"

// Presses driven by the test; they are reported only while started, as the
// real monitor sees nothing before start() or after stop().
class FakeButtonPressMonitor : public ButtonPressMonitor
{
    Q_OBJECT

public:
    using ButtonPressMonitor::ButtonPressMonitor;

    bool start() override;
    void stop() override;
    bool isStarted() const { return m_started; }

    // Reports a press at `globalPosition` when started; true if reported.
    bool press(QPoint globalPosition);

    // Whether start() succeeds, as when the display lacks the extension.
    bool available = true;
    int starts = 0;
    int stops = 0;

private:
    bool m_started = false;
};
