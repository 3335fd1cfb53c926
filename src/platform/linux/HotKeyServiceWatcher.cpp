#include "HotKeyServiceWatcher.h"

#include "FallbackHotKeyBackend.h"
#include "Logging.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QTimer>

HotKeyServiceWatcher::HotKeyServiceWatcher(FallbackHotKeyBackend *backend, const QDBusConnection &bus, const Names &names,
    std::function<PlatformChoice::HotKeyService()> inUse, std::function<void()> chooseAgain, std::chrono::milliseconds settle)
    : QObject(backend)
    , m_backend(backend)
    , m_names(names)
    , m_inUse(std::move(inUse))
    , m_chooseAgain(std::move(chooseAgain))
    , m_watcher(new QDBusServiceWatcher(this))
    , m_settle(new QTimer(this))
{
    m_watcher->setConnection(bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    for (const QString &name : { names.portal, names.kglobalaccel, names.gnomeMediaKeys }) {
        if (!name.isEmpty()) {
            m_watcher->addWatchedService(name);
        }
    }
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &HotKeyServiceWatcher::ownerChanged);
    m_settle->setSingleShot(true);
    m_settle->setInterval(settle);
    connect(m_settle, &QTimer::timeout, this, &HotKeyServiceWatcher::settled);
}

QString HotKeyServiceWatcher::nameOf(PlatformChoice::HotKeyService service) const
{
    switch (service) {
    case PlatformChoice::HotKeyService::portal:
        return m_names.portal;
    case PlatformChoice::HotKeyService::kglobalaccel:
        return m_names.kglobalaccel;
    case PlatformChoice::HotKeyService::gnomeKeybinding:
    case PlatformChoice::HotKeyService::x11Grab:
    case PlatformChoice::HotKeyService::none:
        break;
    }
    // GNOME keeps custom keybindings in its settings, not in gsd-media-keys.
    return {};
}

void HotKeyServiceWatcher::ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    const bool isInUse = !name.isEmpty() && name == nameOf(m_inUse());
    if (newOwner.isEmpty()) {
        m_inUseLost = m_inUseLost || isInUse;
        return;
    }
    // A new owner without the old one leaving first is a restart too.
    if (isInUse && !oldOwner.isEmpty()) {
        m_inUseLost = true;
    }
    // Started by the probe itself, most likely: the choice under way knows of it.
    if (m_backend->isChoosing() && !isInUse) {
        return;
    }
    qCDebug(lcHotKeys).noquote() << "The shortcut service" << name << "appeared";
    m_settle->start();
}

void HotKeyServiceWatcher::settled()
{
    // A learning or an answer under way may yet bind, or fail without
    // having known of the new service: asked again once it is over.
    if (m_backend->isBusy()) {
        m_settle->start();
        return;
    }
    if (!m_inUseLost && m_backend->holdsBinding()) {
        return;
    }
    m_inUseLost = false;
    qCInfo(lcHotKeys, "A shortcut service appeared or came back: the shortcut is registered again");
    m_chooseAgain();
}
