#pragma once

#include <QObject>

// The desktop's light or dark appearance, and whether a compositor runs
// (without one, translucent window corners show black).
class DesktopAppearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY isDarkChanged)
    Q_PROPERTY(bool compositing READ compositing NOTIFY compositingChanged)

public:
    using QObject::QObject;

    virtual bool isDark() const = 0;
    virtual bool compositing() const = 0;

Q_SIGNALS:
    void isDarkChanged();
    void compositingChanged();
};
