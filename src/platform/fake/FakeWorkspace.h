#pragma once

#include "Workspace.h"

#include <QList>

#include <chrono>

// A scripted front application; an activation brings the application to the
// front, as a window manager would.
class FakeWorkspace : public Workspace
{
public:
    struct Activation
    {
        RunningApplication application;
        std::chrono::steady_clock::time_point at;
    };

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    void activate(const RunningApplication &application) override;
    // Watches `frontmost` until it matches, as the focus read would.
    QCoro::Task<bool> waitUntilActive(std::optional<RunningApplication> application, std::chrono::milliseconds timeout) override;
    // What counts as "this application" for a wait without one.
    qint64 ownProcessId = -1;
    int waits = 0;

    std::optional<RunningApplication> frontmost;
    QList<Activation> activations;
};
