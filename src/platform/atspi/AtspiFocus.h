#pragma once

#include "TerminalCopyKeys.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

// The focus as the accessibility bus reports it, without asking the window
// system: the application with an active window, and its focused object.
// For sessions (Wayland) where no client may learn which window is active.
// The bus is read on the process's accessibility thread; every read ends
// within its time-out.
namespace AtspiFocus {

struct Focus
{
    // The process of the application with the active window; nullopt when
    // no application other than `ownProcess` has one.
    std::optional<qint64> processId;
    // The application's name on the accessibility bus.
    QString applicationName;
    // The copy and paste keys of what has the focus: from the application's
    // name and its focused object's role or, when no application on the bus
    // has an active window, from the X11 window in front (an Xwayland one).
    TerminalCopyKeys copyKeys = TerminalCopyKeys::NotATerminal;
};

QCoro::Task<std::optional<Focus>> activeApplication(qint64 ownProcess, std::chrono::milliseconds timeout);

struct Activation
{
    qint64 processId = 0;
    // False: the window lost the activation.
    bool active = false;
};

// Reports each window activation and deactivation the accessibility bus
// announces, by its application's process, to `changed` on the main thread
// while `receiver` lives. For as long as the process runs.
void watchActivations(QObject *receiver, std::function<void(Activation)> changed);

// The selected text of the active application's focused object; nullopt
// when there is none to be read in time. Our own process is never asked.
QCoro::Task<std::optional<QString>> selectedText(qint64 ownProcess, std::chrono::milliseconds timeout);

}
