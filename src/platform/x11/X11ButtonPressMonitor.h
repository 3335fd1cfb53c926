#pragma once

#include "ButtonPressMonitor.h"

class X11EventStream;

// XInput 2 raw button events on the root window: the server reports every
// press to us as well, grabs or not, and the press still goes where it
// would have gone. Raw events carry no position, so the pointer is asked
// for at each press.
class X11ButtonPressMonitor : public ButtonPressMonitor
{
    Q_OBJECT

public:
    explicit X11ButtonPressMonitor(QObject *parent = nullptr);
    ~X11ButtonPressMonitor() override;

    bool start() override;
    void stop() override;

private:
    void reportPress();

    X11EventStream *m_stream = nullptr;
    quint8 m_inputOpcode = 0;
};
