/*
 * Chooses the Wayland or the X11 implementation of each platform interface from the display
 * server. Any server other than wayland gets the X11 classes.
 */
#include "SessionPlatform.h"

#include "DBusSessionBusService.h"
#include "StatusNotifierHostQuery.h"
#include "WaylandCommandPlatform.h"
#include "WaylandResidentPlatform.h"
#include "X11CommandPlatform.h"
#include "X11Display.h"
#include "X11ResidentPlatform.h"

namespace SessionPlatform {

std::optional<QString> displayProblem(PlatformChoice::DisplayServer server)
{
    // Only an X11 display is checked in advance; for any other server there is never a problem to
    // report here.
    if (server == PlatformChoice::DisplayServer::x11) {
        return X11Display::problem();
    }
    return std::nullopt;
}

std::unique_ptr<ResidentPlatform> resident(PlatformChoice::DisplayServer server, const ResidentOptions &options)
{
    if (server == PlatformChoice::DisplayServer::wayland) {
        return std::make_unique<WaylandResidentPlatform>(
            options.sessionBus, options.autostartArguments, options.triggerArguments, options.primarySelectionFallback);
    }
    return std::make_unique<X11ResidentPlatform>(options.sessionBus, options.autostartArguments);
}

std::unique_ptr<CommandPlatform> command(PlatformChoice::DisplayServer server, Reach reach)
{
    if (server == PlatformChoice::DisplayServer::wayland) {
        // Only the Wayland command platform takes Reach into account; the X11 one is built the
        // same way for both.
        return std::make_unique<WaylandCommandPlatform>(reach == Reach::clipboardAndKeys);
    }
    return std::make_unique<X11CommandPlatform>();
}

std::unique_ptr<SessionBusService> sessionBus()
{
    return std::make_unique<DBusSessionBusService>();
}

bool hasSessionBus()
{
    return DBusSessionBusService::isAvailable();
}

std::function<void(std::function<void(bool)>)> trayHostQuery()
{
    // The query is captured by shared pointer, so it lives as long as any copy of the returned
    // function does.
    auto query = std::make_shared<StatusNotifierHostQuery>();
    return [query](std::function<void(bool)> answer) { query->ask(std::move(answer)); };
}

}
