#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the desktop program runs on, chosen at start by what the session
// offers, never by the desktop's name.
namespace PlatformChoice {

enum class DisplayServer {
    x11,
    wayland,
};

struct DisplayChoice
{
    std::optional<DisplayServer> server;
    // Why there is none, for the user.
    QString problem;
};

// `forced` is TRALVENTO_PLATFORM ("x11" or "wayland", for troubleshooting;
// empty when unset). Without it, a Wayland session runs on Wayland.
DisplayChoice displayServer(const QString &forced, bool hasWaylandDisplay, bool hasX11Display);

// What the session offers for global shortcuts.
struct ShortcutOffer
{
    // The GlobalShortcuts portal's version; 0 without it.
    uint portalVersion = 0;
    // org.kde.kglobalaccel on the session bus.
    bool kglobalaccel = false;
    // gsd-media-keys on the session bus with its custom keybinding schemas.
    bool gnomeMediaKeys = false;
};

enum class HotKeyService {
    x11Grab,
    portal,
    kglobalaccel,
    gnomeKeybinding,
    // Nothing to register with: the user binds `tralvento trigger`.
    none,
};

HotKeyService hotKeyService(DisplayServer server, const ShortcutOffer &offer);

// Every road the session offers, in the order they are tried: the first is
// hotKeyService(); each next one takes over when the one before refuses.
// `none` only where nothing else is offered.
QList<HotKeyService> hotKeyServices(DisplayServer server, const ShortcutOffer &offer);

}
