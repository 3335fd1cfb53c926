#pragma once

#include <QCoroTask>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

// A running application, as seen through its front window.
struct RunningApplication
{
    qint64 processId = 0;
    quint64 windowId = 0;
    // The window's class (WM_CLASS class part), used to recognise terminals.
    QString windowClass;

    // Same application means same process.
    friend bool operator==(const RunningApplication &a, const RunningApplication &b) { return a.processId == b.processId; }
};

class Workspace
{
public:
    virtual ~Workspace() = default;

    // The application of the active window; nullopt when there is none.
    virtual std::optional<RunningApplication> activeApplication() const = 0;

    // Asks the window manager to activate the application's window.
    virtual void activate(const RunningApplication &application) = 0;

    // Waits, at most `timeout`, until `application` has the focus again, or,
    // when nullopt, any other application than this one; whether it has.
    // Where we may activate windows ourselves, that has been done.
    virtual QCoro::Task<bool> waitUntilActive(std::optional<RunningApplication> application, std::chrono::milliseconds timeout)
    {
        Q_UNUSED(timeout)
        co_return !application || activeApplication() == application;
    }
};
