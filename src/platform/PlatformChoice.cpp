/*
 * Chooses the display server and the order of hot-key services from what the session reports.
 * displayServer() honours a forced value and otherwise prefers Wayland to X11; hotKeyServices()
 * lists every offered service, and hotKeyService() takes the first of them.
 */
#include "PlatformChoice.h"

namespace PlatformChoice {

DisplayChoice displayServer(const QString &forced, bool hasWaylandDisplay, bool hasX11Display)
{
    // The comparison is exact and case-sensitive: "X11" falls through to the error for an unknown
    // value.
    if (forced == u"x11") {
        if (hasX11Display) {
            return { DisplayServer::x11, {} };
        }
        return { std::nullopt, QStringLiteral("TRALVENTO_PLATFORM is x11, but there is no X11 display (DISPLAY is not set)") };
    }
    if (forced == u"wayland") {
        if (hasWaylandDisplay) {
            return { DisplayServer::wayland, {} };
        }
        return { std::nullopt,
            QStringLiteral("TRALVENTO_PLATFORM is wayland, but there is no Wayland display (WAYLAND_DISPLAY is not set)") };
    }
    if (!forced.isEmpty()) {
        return { std::nullopt, QStringLiteral("TRALVENTO_PLATFORM must be x11 or wayland, not '%1'").arg(forced) };
    }
    // With both displays present, for example X11 clients under Wayland, Wayland wins.
    if (hasWaylandDisplay) {
        return { DisplayServer::wayland, {} };
    }
    if (hasX11Display) {
        return { DisplayServer::x11, {} };
    }
    return { std::nullopt, QStringLiteral("neither WAYLAND_DISPLAY nor DISPLAY is set") };
}

HotKeyService hotKeyService(DisplayServer server, const ShortcutOffer &offer)
{
    // constFirst() never meets an empty list: X11 always yields one entry, and otherwise `none` is
    // appended when nothing else is offered.
    return hotKeyServices(server, offer).constFirst();
}

QList<HotKeyService> hotKeyServices(DisplayServer server, const ShortcutOffer &offer)
{
    // On X11 the offer is ignored: only the grab is used.
    if (server == DisplayServer::x11) {
        return { HotKeyService::x11Grab };
    }
    QList<HotKeyService> services;
    // Any portal version from 1 up counts. The order of the appends below is the order in which
    // services are tried.
    if (offer.portalVersion >= 1) {
        services.append(HotKeyService::portal);
    }
    if (offer.kglobalaccel) {
        services.append(HotKeyService::kglobalaccel);
    }
    if (offer.gnomeMediaKeys) {
        services.append(HotKeyService::gnomeKeybinding);
    }
    if (services.isEmpty()) {
        services.append(HotKeyService::none);
    }
    return services;
}

}
