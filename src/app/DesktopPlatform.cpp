#include "DesktopPlatform.h"

#include "HotKeyLog.h"
#include "LinuxHotKeys.h"
#include "LocalModelEndpoint.h"
#include "Platform.h"
#include "X11HotKeyBackend.h"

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

DesktopPlatform::DesktopPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments, std::unique_ptr<HotKeyBackend> hotKeyBackend)
    : hotKeys(hotKeyBackend ? std::move(hotKeyBackend) : std::make_unique<X11HotKeyBackend>())
    , loginItems(XdgAutostartLoginItem::defaultAutostartDirectory(), XdgAutostartLoginItem::currentProgram(), autostartArguments)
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
    services.hotKeys = hotKeys.get();
    services.buttonPresses = &buttonPresses;
    services.activations = &activations;
    services.appearance = &appearance;
    services.sessionBus = m_sessionBus;
    return services;
}

std::unique_ptr<HotKeyBackend> waylandHotKeys(const QStringList &triggerCommand)
{
    const PlatformChoice::ShortcutOffer offer = LinuxHotKeys::probe();
    const PlatformChoice::HotKeyService service = PlatformChoice::hotKeyService(PlatformChoice::DisplayServer::wayland, offer);
    static const char *const names[] = { "X11 grabs", "the GlobalShortcuts portal", "kglobalaccel", "a GNOME custom keybinding", "nothing" };
    qCDebug(lcHotKeys, "portal version %u, kglobalaccel %s, GNOME media keys %s: the shortcut goes through %s", offer.portalVersion,
        offer.kglobalaccel ? "yes" : "no", offer.gnomeMediaKeys ? "yes" : "no", names[int(service)]);
    return LinuxHotKeys::make(service, triggerCommand);
}
