#pragma once

#include "DesktopAppearance.h"

#include <optional>

class X11EventStream;

// Dark or light from the desktop portal's colour-scheme setting, followed
// live; where no portal answers, or it states no preference, from the
// lightness of the application palette's window colour. Compositing is
// followed through XFixes notices on the compositor's selection.
class X11DesktopAppearance : public DesktopAppearance
{
    Q_OBJECT

public:
    explicit X11DesktopAppearance(QObject *parent = nullptr);
    ~X11DesktopAppearance() override;

    bool isDark() const override;
    bool compositing() const override { return m_compositing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The portal's colour scheme: 0 no preference, 1 dark, 2 light.
    void setPortalColorScheme(quint32 scheme);
    void updatePaletteDark();
    void watchCompositor();
    void readCompositorOwner();

    bool m_paletteDark = false;
    std::optional<quint32> m_portalScheme;

    X11EventStream *m_stream = nullptr;
    quint32 m_compositorSelection = 0;
    quint8 m_xfixesFirstEvent = 0;
    bool m_compositing = false;
};
