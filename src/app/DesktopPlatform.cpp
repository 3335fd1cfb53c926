#include "DesktopPlatform.h"

#include "Platform.h"

DesktopPlatform::DesktopPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments)
    : loginItems(XdgAutostartLoginItem::defaultAutostartDirectory(), XdgAutostartLoginItem::currentProgram(), autostartArguments)
    , m_sessionBus(sessionBus)
{
    PlatformServices &services = Platform::services();
    services.accessibility = &accessibility;
    services.clipboard = &clipboard;
    services.hotKeys = &hotKeys;
    services.keyboardLayout = &keyboardLayout;
    services.keyEvents = &keyEvents;
    services.loginItems = &loginItems;
    services.onDeviceModel = &onDeviceModel;
    services.secretStore = &secretStore;
    services.workspace = &workspace;
}

DesktopPlatform::~DesktopPlatform()
{
    Platform::services() = PlatformServices();
}

AppServices DesktopPlatform::appServices()
{
    AppServices services;
    services.accessibility = &accessibility;
    services.clipboard = &clipboard;
    services.workspace = &workspace;
    services.keyEvents = &keyEvents;
    services.keyboardGrab = &keyboardGrab;
    services.buttonPresses = &buttonPresses;
    services.activations = &activations;
    services.appearance = &appearance;
    services.sessionBus = m_sessionBus;
    return services;
}
