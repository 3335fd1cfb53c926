#pragma once

#include "Workspace.h"

#include <QObject>

#include <optional>

// Reports each time another window becomes the active one, whichever
// program it belongs to.
class ActivationMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False when the desktop cannot report activations.
    virtual bool start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // The application of the newly active window; nullopt when the window
    // does not say which process it belongs to. Nothing is reported when no
    // window becomes active, nor when the active window is activated again.
    void applicationActivated(std::optional<RunningApplication> application);
};
