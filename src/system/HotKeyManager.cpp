#include "HotKeyManager.h"

#include <vector>

HotKeyManager &HotKeyManager::shared()
{
    static HotKeyManager instance;
    return instance;
}

void HotKeyManager::installIfNeeded(HotKeyBackend *backend)
{
    if (m_eventHandler) {
        return;
    }
    // A failed installation is retried by the next registration.
    m_eventHandler = backend->installEventHandler(&HotKeyManager::handleHotKeyEvent);
}

bool HotKeyManager::registerHotKey(HotKeyBackend *backend, const KeyCombo &combo, quint32 id, Handler handler)
{
    if (!backend) {
        return false;
    }
    installIfNeeded(backend);

    if (const auto ref = m_refs.find(id); ref != m_refs.end()) {
        const HotKeyHandle handle = ref->second;
        m_refs.erase(ref);
        backend->unregisterHotKey(handle);
    }
    m_handlers.erase(id);

    // The modifiers go as stored, bits without a meaning included.
    const std::optional<HotKeyHandle> handle = backend->registerHotKey(combo.keyCode, combo.modifiers, { signature, id });
    if (!handle) {
        return false;
    }
    m_refs.emplace(id, *handle);
    m_handlers.emplace(id, std::move(handler));
    return true;
}

void HotKeyManager::unregisterAll(HotKeyBackend *backend)
{
    std::vector<quint32> ids;
    ids.reserve(m_refs.size());
    for (const auto &[id, handle] : m_refs) {
        ids.push_back(id);
    }
    for (const quint32 id : ids) {
        const HotKeyHandle handle = m_refs.at(id);
        m_refs.erase(id);
        if (backend) {
            backend->unregisterHotKey(handle);
        }
        m_handlers.erase(id);
    }
}

void HotKeyManager::handleHotKeyEvent(const HotKeyIdentifier &identifier)
{
    // Only the id picks the handler. A copy runs, so a handler may replace or
    // remove its own registration while it runs.
    const auto &handlers = shared().m_handlers;
    const auto it = handlers.find(identifier.id);
    if (it == handlers.end()) {
        return;
    }
    const Handler handler = it->second;
    if (handler) {
        handler();
    }
}
