#pragma once

#include "ActivationMonitor.h"

class X11EventStream;

// Follows the window manager's _NET_ACTIVE_WINDOW on the root window.
class X11ActivationMonitor : public ActivationMonitor
{
    Q_OBJECT

public:
    explicit X11ActivationMonitor(QObject *parent = nullptr);
    ~X11ActivationMonitor() override;

    bool start() override;
    void stop() override;

private:
    void activeWindowChanged();

    X11EventStream *m_stream = nullptr;
    quint32 m_activeWindowAtom = 0;
    // The last window reported (or active at start); window managers set
    // the property again with the same value.
    quint32 m_lastWindow = 0;
};
