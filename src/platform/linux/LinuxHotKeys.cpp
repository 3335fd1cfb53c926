/*
 * Picks how global shortcuts are bound in a Wayland session by asking the session bus which
 * shortcut services run, then hands FallbackHotKeyBackend an ordered list of backend makers to try
 * in turn. probe() sends its three questions before awaiting any, choose() turns the answer into
 * that list and logs it, and make() builds one backend per service. A shared cell records the
 * service whose maker ran last, so the HotKeyServiceWatcher set up in chosen() can compare bus
 * changes with the service in use and start a fresh choose() when needed.
 */
#include "LinuxHotKeys.h"

#include "FallbackHotKeyBackend.h"
#include "GnomeKeybindingHotKeyBackend.h"
#include "HotKeyServiceWatcher.h"
#include "KGlobalAccelHotKeyBackend.h"
#include "Logging.h"
#include "ManualHotKeyBackend.h"
#include "PortalHotKeyBackend.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace {

// Starting the portal on the first call can take a while on a loaded machine.
constexpr int probeTimeoutMs = 5000;
// From a service's name appearing to its taking requests (a portal frontend
// finds its backends).
constexpr std::chrono::milliseconds serviceSettle(1000);

// Reads the portal's version property through org.freedesktop.DBus.Properties.Get; an error, a
// timeout or an empty reply gives 0 rather than failing the probe.
QCoro::Task<uint> portalVersion(QDBusConnection bus, QString service)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, PortalHotKeyBackend::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << PortalHotKeyBackend::interfaceName() << QStringLiteral("version");
    QDBusPendingCall call = bus.asyncCall(get, probeTimeoutMs);
    co_await qCoro(call).waitForFinished();
    if (call.isError() || call.reply().arguments().isEmpty()) {
        co_return 0u;
    }
    co_return call.reply().arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

// Asks the bus daemon whether anyone owns `name`; any error, timeout or empty reply counts as no
// owner, so a missing service and a slow bus look the same.
QCoro::Task<bool> hasOwner(QDBusConnection bus, QString name)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    QDBusPendingCall call = bus.asyncCall(ask, probeTimeoutMs);
    co_await qCoro(call).waitForFinished();
    co_return !call.isError() && !call.reply().arguments().isEmpty() && call.reply().arguments().constFirst().toBool();
}

// The service made last, for the watcher: the one in use.
using InUse = std::shared_ptr<PlatformChoice::HotKeyService>;

// Probes, orders the services with PlatformChoice::hotKeyServices for Wayland, logs the first
// choice and the ones behind it, and returns one maker per service in that order. Each maker
// copies what it needs, since it runs later, and writes its service into `inUse` when called, so
// the watcher learns which one is bound.
QCoro::Task<QList<FallbackHotKeyBackend::Make>> choose(QStringList triggerCommand, LinuxHotKeys::Services services, InUse inUse)
{
    QCoro::Task<PlatformChoice::ShortcutOffer> probing = LinuxHotKeys::probe(services);
    const PlatformChoice::ShortcutOffer offer = co_await std::move(probing);
    const QList<PlatformChoice::HotKeyService> roads = PlatformChoice::hotKeyServices(PlatformChoice::DisplayServer::wayland, offer);
    // Indexed by the service's enum value, so the order of these names must follow
    // PlatformChoice::HotKeyService.
    static const char *const names[]
        = { "X11 grabs", "the GlobalShortcuts portal", "kglobalaccel", "a GNOME custom keybinding", "nothing" };
    QStringList after;
    // Starts at 1: entry 0 is logged as the chosen service and the rest only as fallbacks.
    for (qsizetype i = 1; i < roads.size(); ++i) {
        after.append(QString::fromLatin1(names[int(roads.at(i))]));
    }
    qCDebug(lcHotKeys).noquote() << QStringLiteral("Portal version %1, kglobalaccel %2, GNOME media keys %3: the shortcut goes through %4")
                                        .arg(offer.portalVersion)
                                        .arg(offer.kglobalaccel ? u"yes" : u"no", offer.gnomeMediaKeys ? u"yes" : u"no",
                                            QString::fromLatin1(names[int(roads.constFirst())]));
    if (!after.isEmpty()) {
        qCDebug(lcHotKeys).noquote() << "Should it refuse, then" << after.join(QStringLiteral(", then "));
    }
    QList<FallbackHotKeyBackend::Make> makes;
    for (const PlatformChoice::HotKeyService road : roads) {
        makes.append([road, triggerCommand, services, inUse] {
            *inUse = road;
            return LinuxHotKeys::make(road, triggerCommand, services);
        });
    }
    co_return makes;
}

}

namespace LinuxHotKeys {

Services Services::session()
{
    return { QDBusConnection::sessionBus(), PortalHotKeyBackend::defaultService(), KGlobalAccelHotKeyBackend::defaultService(),
        QStringLiteral("org.gnome.SettingsDaemon.MediaKeys") };
}

QCoro::Task<PlatformChoice::ShortcutOffer> probe(Services services)
{
    PlatformChoice::ShortcutOffer offer;
    if (!services.bus.isConnected()) {
        co_return offer;
    }
    // Asked together: the portal may take seconds to start.
    QCoro::Task<uint> version = portalVersion(services.bus, services.portal);
    QCoro::Task<bool> kglobalaccel = hasOwner(services.bus, services.kglobalaccel);
    QCoro::Task<bool> mediaKeys = hasOwner(services.bus, services.gnomeMediaKeys);
    // One co_await per statement: GCC 12 miscompiles it inside a larger
    // expression.
    offer.kglobalaccel = co_await std::move(kglobalaccel);
    const bool mediaKeysRunning = co_await std::move(mediaKeys);
    // GNOME's keybindings count only when gsd-media-keys owns its name and the backend itself
    // reports that it can be used.
    offer.gnomeMediaKeys = mediaKeysRunning && GnomeKeybindingHotKeyBackend::isAvailable();
    offer.portalVersion = co_await std::move(version);
    co_return offer;
}

std::unique_ptr<HotKeyBackend> make(PlatformChoice::HotKeyService service, const QStringList &triggerCommand, const Services &services)
{
    switch (service) {
    case PlatformChoice::HotKeyService::portal: {
        auto portal = std::make_unique<PortalHotKeyBackend>(services.bus, services.portal);
        portal->setKGlobalAccelService(services.kglobalaccel);
        return portal;
    }
    case PlatformChoice::HotKeyService::kglobalaccel:
        return std::make_unique<KGlobalAccelHotKeyBackend>(services.bus, services.kglobalaccel);
    case PlatformChoice::HotKeyService::gnomeKeybinding:
        return std::make_unique<GnomeKeybindingHotKeyBackend>(triggerCommand, services.gnomeSettings);
    // x11Grab has no backend here and falls through with none to the manual one, which registers
    // nothing.
    case PlatformChoice::HotKeyService::x11Grab:
    case PlatformChoice::HotKeyService::none:
        break;
    }
    return std::make_unique<ManualHotKeyBackend>();
}

std::unique_ptr<HotKeyBackend> chosen(const QStringList &triggerCommand, const Services &services, std::chrono::milliseconds answerLimit)
{
    const auto inUse = std::make_shared<PlatformChoice::HotKeyService>(PlatformChoice::HotKeyService::none);
    auto backend = std::make_unique<FallbackHotKeyBackend>(choose(triggerCommand, services, inUse), answerLimit);
    FallbackHotKeyBackend *fallback = backend.get();
    // The watcher gets the fallback as its first argument and is not kept here; it reads the
    // service in use through `inUse` and, on a change, has the fallback choose again from a new
    // probe.
    new HotKeyServiceWatcher(
        fallback, services.bus, { services.portal, services.kglobalaccel, services.gnomeMediaKeys }, [inUse] { return *inUse; },
        [fallback, triggerCommand, services, inUse] { fallback->chooseAgain(choose(triggerCommand, services, inUse)); }, serviceSettle);
    return backend;
}

}
