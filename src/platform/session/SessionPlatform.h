#pragma once

#include "CommandPlatform.h"
#include "PlatformChoice.h"
#include "PrimarySelectionFallback.h"
#include "ResidentPlatform.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class SessionBusService;

// The platform of the session the program runs in, from that session type's
// own factory: the only place that names the classes behind the interfaces.
namespace SessionPlatform {

// Why `server` cannot be used ("cannot open display :5"); nothing when it
// can. Asked before Qt opens the display, which would abort the program
// instead of saying why.
std::optional<QString> displayProblem(PlatformChoice::DisplayServer server);

struct ResidentOptions
{
    // The program's entry on the session bus, already claimed.
    SessionBusService *sessionBus = nullptr;
    // What the autostart entry passes the program.
    QStringList autostartArguments;
    // The program's arguments for the global shortcut, where the session's
    // shortcut service runs a command (GNOME's custom keybindings).
    QStringList triggerArguments;
    // Puts the primary selection behind the accessibility read where the
    // window system names no owner of it; without it, accessibility alone.
    PrimarySelectionFallback::Factory primarySelectionFallback;
};

std::unique_ptr<ResidentPlatform> resident(PlatformChoice::DisplayServer server, const ResidentOptions &options);

// What a command works with. One that only reads gets neither keystrokes
// nor the clipboard a copy would need them for: on Wayland its own
// RemoteDesktop session would ask the user for a grant on some desktops.
enum class Reach {
    readOnly,
    clipboardAndKeys,
};

std::unique_ptr<CommandPlatform> command(PlatformChoice::DisplayServer server, Reach reach);

// The program's entry on the session bus, not yet claimed.
std::unique_ptr<SessionBusService> sessionBus();
// Whether a session bus answers at all.
bool hasSessionBus();
// Asks, without waiting, whether a tray that hosts StatusNotifierItems is
// there; the answer comes on this thread, false also when nothing answers.
// Valid for as long as the returned function lives.
std::function<void(std::function<void(bool)>)> trayHostQuery();

}
