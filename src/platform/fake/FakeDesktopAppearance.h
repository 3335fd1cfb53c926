#pragma once

#include "DesktopAppearance.h"

// An appearance the test sets; a change signal only when the value changes.
class FakeDesktopAppearance : public DesktopAppearance
{
    Q_OBJECT

public:
    using DesktopAppearance::DesktopAppearance;

    bool isDark() const override { return m_dark; }
    bool compositing() const override { return m_compositing; }

    void setDark(bool dark);
    void setCompositing(bool compositing);

private:
    bool m_dark = false;
    bool m_compositing = false;
};
