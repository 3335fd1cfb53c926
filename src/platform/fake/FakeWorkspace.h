#pragma once

#include "Workspace.h"

#include <QList>

#include <chrono>

// A scripted active application; an activation makes the application the
// active one, as a window manager would.
class FakeWorkspace : public Workspace
{
public:
    struct Activation
    {
        RunningApplication application;
        std::chrono::steady_clock::time_point at;
    };

    std::optional<RunningApplication> activeApplication() const override { return active; }
    void activate(const RunningApplication &application) override;
    // Watches `active` until it matches, as the focus read would.
    QCoro::Task<bool> waitUntilActive(std::optional<RunningApplication> application, std::chrono::milliseconds timeout) override;
    // What counts as "this application" for a wait without one.
    qint64 ownProcessId = -1;
    int waits = 0;

    std::optional<RunningApplication> active;
    QList<Activation> activations;
};
