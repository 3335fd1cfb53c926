#pragma once

#include <QString>

// What the D-Bus translate entry asks of the application.
class BusRequests
{
public:
    virtual ~BusRequests() = default;

    // Translates `text`, handed over on the bus, in the panel, as a
    // selection of the application in front.
    virtual void translateHandedText(const QString &text) = 0;
    // A second start: opens the settings, given the focus with that start's
    // XDG activation token where it had one.
    virtual void reopenSettings(const QString &activationToken) = 0;
    // What the global shortcut does.
    virtual void handleHotKey() = 0;

protected:
    BusRequests() = default;
    Q_DISABLE_COPY_MOVE(BusRequests)
};
