#include "FakeHotKeyBackend.h"

#include <algorithm>

std::optional<HotKeyEventHandlerHandle> FakeHotKeyBackend::installEventHandler(EventHandler handler)
{
    if (m_installRefused) {
        return std::nullopt;
    }
    m_handlers.append(std::move(handler));
    return HotKeyEventHandlerHandle { static_cast<quintptr>(m_handlers.size()) };
}

std::optional<HotKeyHandle> FakeHotKeyBackend::registerHotKey(quint32 keyCode, quint32 modifiers, const HotKeyIdentifier &identifier)
{
    const bool registeredHere = std::any_of(m_registrations.cbegin(), m_registrations.cend(),
        [&](const Registration &r) { return r.keyCode == keyCode && r.modifiers == modifiers; });
    if (registeredHere || m_taken.contains({ keyCode, modifiers })) {
        return std::nullopt;
    }
    const HotKeyHandle handle { m_nextHandle++ };
    m_registrations.append({ handle, keyCode, modifiers, identifier });
    return handle;
}

void FakeHotKeyBackend::unregisterHotKey(HotKeyHandle handle)
{
    const auto removed = m_registrations.removeIf([handle](const Registration &r) { return r.handle == handle; });
    if (removed == 0) {
        ++m_invalidUnregisterCount;
    }
}

bool FakeHotKeyBackend::press(quint32 keyCode, quint32 modifiers)
{
    const auto it = std::find_if(m_registrations.cbegin(), m_registrations.cend(),
        [&](const Registration &r) { return r.keyCode == keyCode && r.modifiers == modifiers; });
    if (it == m_registrations.cend()) {
        return false;
    }
    const HotKeyIdentifier identifier = it->identifier;
    deliver(identifier);
    return true;
}

void FakeHotKeyBackend::deliver(const HotKeyIdentifier &identifier)
{
    // A handler may change the registrations or install more handlers.
    const QList<EventHandler> handlers = m_handlers;
    for (const EventHandler &handler : handlers) {
        handler(identifier);
    }
}
