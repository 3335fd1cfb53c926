/*
 * Hands out the desktop's platform objects as one PlatformServices record that points into the
 * platform itself. SelectionPlatform fills in the four selection services, and DesktopPlatform
 * adds the rest on top of them. Every pointer stays valid only while the platform object lives.
 * waylandHotKeys picks the Wayland hot-key backend that the constructor can take in place of the
 * X11 grabs.
 */
#include "DesktopPlatform.h"

#include "LinuxHotKeys.h"
#include "LocalModelEndpoint.h"
#include "X11HotKeyBackend.h"

PlatformServices SelectionPlatform::services()
{
    PlatformServices services;
    services.accessibility = &accessibility;
    services.clipboard = &clipboard;
    services.keyEvents = &keyEvents;
    services.workspace = &workspace;
    return services;
}

DesktopPlatform::DesktopPlatform(
    SessionBusService *sessionBus, const QStringList &autostartArguments, std::unique_ptr<HotKeyBackend> hotKeyBackend)
    : hotKeys(hotKeyBackend ? std::move(hotKeyBackend) : std::make_unique<X11HotKeyBackend>())
    , autostart(XdgAutostartEntry::defaultAutostartDirectory(), XdgAutostartEntry::currentProgram(), autostartArguments)
    , localModel(std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment()))
    , m_sessionBus(sessionBus)
{
}

PlatformServices DesktopPlatform::services()
{
    PlatformServices services = SelectionPlatform::services();
    services.activations = &activations;
    services.appearance = &appearance;
    services.autostart = &autostart;
    services.buttonPresses = &buttonPresses;
    services.hotKeys = hotKeys.get();
    services.keyboardGrab = &keyboardGrab;
    services.keyboardLayout = &keyboardLayout;
    // Copied as the shared pointer, unlike the other services, which are addresses of members of
    // this object.
    services.localModel = localModel;
    services.secretStore = &secretStore;
    services.sessionBus = m_sessionBus;
    return services;
}

std::unique_ptr<HotKeyBackend> waylandHotKeys(const QStringList &triggerCommand)
{
    // The portal answers at once where it binds at all (KDE's asks no one).
    constexpr std::chrono::seconds portalAnswerLimit(5);
    return LinuxHotKeys::chosen(triggerCommand, LinuxHotKeys::Services::session(), portalAnswerLimit);
}
