#include "LinuxHotKeys.h"

#include "GnomeKeybindingHotKeyBackend.h"
#include "KGlobalAccelHotKeyBackend.h"
#include "ManualHotKeyBackend.h"
#include "PortalHotKeyBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// Starting the portal on the first call can take a while on a loaded machine.
constexpr int probeTimeoutMs = 5000;

uint portalVersion(const QDBusConnection &bus)
{
    QDBusMessage get = QDBusMessage::createMethodCall(PortalHotKeyBackend::defaultService(), PortalHotKeyBackend::objectPath(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << PortalHotKeyBackend::interfaceName() << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, probeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return 0;
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

}

namespace LinuxHotKeys {

PlatformChoice::ShortcutOffer probe()
{
    PlatformChoice::ShortcutOffer offer;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return offer;
    }
    offer.portalVersion = portalVersion(bus);
    offer.kglobalaccel = bus.interface()->isServiceRegistered(KGlobalAccelHotKeyBackend::defaultService());
    offer.gnomeMediaKeys = bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys"))
        && GnomeKeybindingHotKeyBackend::isAvailable();
    return offer;
}

std::unique_ptr<HotKeyBackend> make(PlatformChoice::HotKeyService service, const QStringList &triggerCommand)
{
    switch (service) {
    case PlatformChoice::HotKeyService::portal:
        return std::make_unique<PortalHotKeyBackend>();
    case PlatformChoice::HotKeyService::kglobalaccel:
        return std::make_unique<KGlobalAccelHotKeyBackend>();
    case PlatformChoice::HotKeyService::gnomeKeybinding:
        return std::make_unique<GnomeKeybindingHotKeyBackend>(triggerCommand);
    case PlatformChoice::HotKeyService::x11Grab:
    case PlatformChoice::HotKeyService::none:
        break;
    }
    return std::make_unique<ManualHotKeyBackend>();
}

}
