#pragma once

#include <QObject>
#include <QPoint>

// Reports every mouse button press anywhere on the desktop, our own windows
// included, without taking the press from the window it is meant for.
// Scroll wheel steps are not presses.
class ButtonPressMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False when the display cannot report presses. Starting a running
    // monitor changes nothing.
    virtual bool start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // Where the pointer is, in global (device-independent) coordinates.
    void buttonPressed(QPoint globalPosition);
};
