#pragma once

#include "PortalDesktopAppearance.h"

class X11EventStream;

// The portal's or the palette's appearance; compositing is followed through
// XFixes notices on the compositor's selection.
class X11DesktopAppearance : public PortalDesktopAppearance
{
    Q_OBJECT

public:
    explicit X11DesktopAppearance(QObject *parent = nullptr);
    ~X11DesktopAppearance() override;

    bool compositing() const override { return m_compositing; }

private:
    void watchCompositor();
    void readCompositorOwner();

    X11EventStream *m_stream = nullptr;
    quint32 m_compositorSelection = 0;
    quint8 m_xfixesFirstEvent = 0;
    bool m_compositing = false;
};
