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

    std::optional<RunningApplication> active;
    QList<Activation> activations;
};
