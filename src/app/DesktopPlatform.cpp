#include "DesktopPlatform.h"

#include "LocalModelEndpoint.h"

PlatformServices SelectionPlatform::services()
{
    PlatformServices services;
    services.accessibility = &accessibility;
    services.clipboard = &clipboard;
    services.keyEvents = &keyEvents;
    services.workspace = &workspace;
    return services;
}

DesktopPlatform::DesktopPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments)
    : autostart(XdgAutostartEntry::defaultAutostartDirectory(), XdgAutostartEntry::currentProgram(), autostartArguments)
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
    services.hotKeys = &hotKeys;
    services.keyboardGrab = &keyboardGrab;
    services.keyboardLayout = &keyboardLayout;
    services.localModel = localModel;
    services.secretStore = &secretStore;
    services.sessionBus = m_sessionBus;
    return services;
}
