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

    std::optional<RunningApplication> frontmost;
    QList<Activation> activations;
};
