#pragma once

#include <QString>

#include <optional>

// Starting this application when the user logs in (an XDG autostart entry on
// Linux).
class AutostartService
{
public:
    virtual ~AutostartService() = default;

    // Whether the application is set to start at login.
    virtual bool isEnabled() const = 0;

    // Set the application to start at login. Nullopt on success, otherwise the
    // description of the error that refused it.
    virtual std::optional<QString> registerItem() = 0;

    // Stop starting the application at login; nullopt on success (also when
    // it was not set up), otherwise the error's description.
    virtual std::optional<QString> unregisterItem() = 0;
};
