#pragma once

#include <QObject>

// Owner of the settings window: creates it on the first show and reuses it.
class SettingsWindowController : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows the window (creating it on first use) in front of the others.
    // `activationToken`, where not empty, is the desktop's permission to
    // give it the focus (XDG activation on Wayland).
    virtual void show(const QString &activationToken) = 0;
};
