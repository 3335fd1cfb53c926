/*
 * Test appearance whose setters emit their change signal only when the value really changes.
 */
#include "FakeDesktopAppearance.h"

void FakeDesktopAppearance::setDark(bool dark)
{
    if (m_dark != dark) {
        m_dark = dark;
        Q_EMIT isDarkChanged();
    }
}

void FakeDesktopAppearance::setCompositing(bool compositing)
{
    if (m_compositing != compositing) {
        m_compositing = compositing;
        Q_EMIT compositingChanged();
    }
}
