#pragma once

#include "PortalDesktopAppearance.h"

// Surfaces are composited, so the panel's rounded card shows.
class WaylandDesktopAppearance : public PortalDesktopAppearance
{
public:
    using PortalDesktopAppearance::PortalDesktopAppearance;

    bool compositing() const override { return true; }
};
