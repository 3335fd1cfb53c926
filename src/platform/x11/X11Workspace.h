#pragma once

#include "Workspace.h"

// The front application and its activation through the window manager's
// EWMH hints.
class X11Workspace : public Workspace
{
public:
    std::optional<RunningApplication> activeApplication() const override;
    void activate(const RunningApplication &application) override;
};
