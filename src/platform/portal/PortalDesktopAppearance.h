#pragma once

#include "DesktopAppearance.h"

#include <optional>

// Dark or light from the desktop portal's colour-scheme setting, followed
// live; where no portal answers, or it states no preference, from the
// lightness of the application palette's window colour. The display server
// says whether a compositor runs.
class PortalDesktopAppearance : public DesktopAppearance
{
    Q_OBJECT

public:
    explicit PortalDesktopAppearance(QObject *parent = nullptr);
    ~PortalDesktopAppearance() override;

    bool isDark() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The portal's colour scheme: 0 no preference, 1 dark, 2 light.
    void setPortalColorScheme(quint32 scheme);
    void updatePaletteDark();

    bool m_paletteDark = false;
    std::optional<quint32> m_portalScheme;
};
