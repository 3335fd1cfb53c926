#include "DesktopPlatform.h"

#include "LocalModelEndpoint.h"
#include "Platform.h"

SelectionPlatform::SelectionPlatform()
{
    PlatformServices &services = Platform::services();
    services.accessibility = &accessibility;
    services.clipboard = &clipboard;
    services.keyEvents = &keyEvents;
    services.workspace = &workspace;
}

SelectionPlatform::~SelectionPlatform()
{
    Platform::services() = PlatformServices();
}

DesktopPlatform::DesktopPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments)
    : loginItems(XdgAutostartLoginItem::defaultAutostartDirectory(), XdgAutostartLoginItem::currentProgram(), autostartArguments)
    , localModel(std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment()))
    , m_sessionBus(sessionBus)
{
    LocalModelService::setCurrent(localModel);
    PlatformServices &services = Platform::services();
    services.loginItems = &loginItems;
    services.secretStore = &secretStore;
}

DesktopPlatform::~DesktopPlatform()
{
    // Its own services go before its members do.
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
    services.keyboardLayout = &keyboardLayout;
    services.hotKeys = &hotKeys;
    services.buttonPresses = &buttonPresses;
    services.activations = &activations;
    services.appearance = &appearance;
    services.sessionBus = m_sessionBus;
    return services;
}
