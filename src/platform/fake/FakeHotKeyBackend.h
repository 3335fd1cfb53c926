#pragma once

#include "HotKeyBackend.h"

#include <QList>
#include <QSet>

#include <utility>

// A hot key registry in memory. Like the desktop, it refuses a combination
// that is taken (by another program, see takeCombination(), or already
// registered here) and delivers presses synchronously to every installed
// event handler.
class FakeHotKeyBackend : public HotKeyBackend
{
public:
    struct Registration
    {
        HotKeyHandle handle {};
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        HotKeyIdentifier identifier;
    };

    std::optional<HotKeyEventHandlerHandle> installEventHandler(EventHandler handler) override;
    std::optional<HotKeyHandle> registerHotKey(quint32 keyCode, quint32 modifiers, const HotKeyIdentifier &identifier) override;
    void unregisterHotKey(HotKeyHandle handle) override;

    // Makes installEventHandler() fail until switched back.
    void setInstallRefused(bool refused) { m_installRefused = refused; }
    // Marks a combination as held by another program.
    void takeCombination(quint32 keyCode, quint32 modifiers) { m_taken.insert({ keyCode, modifiers }); }
    void releaseCombination(quint32 keyCode, quint32 modifiers) { m_taken.remove({ keyCode, modifiers }); }

    // The user presses a combination: its registration's identifier goes to
    // every installed handler. False when nothing is registered for it.
    bool press(quint32 keyCode, quint32 modifiers);
    // An event carrying any identifier, registered or not.
    void deliver(const HotKeyIdentifier &identifier);

    QList<Registration> registrations() const { return m_registrations; }
    int installCount() const { return m_handlers.size(); }
    // Unregistrations of handles that were not registered (double or stale).
    int invalidUnregisterCount() const { return m_invalidUnregisterCount; }

private:
    QList<EventHandler> m_handlers;
    QList<Registration> m_registrations;
    QSet<std::pair<quint32, quint32>> m_taken;
    quintptr m_nextHandle = 1;
    int m_invalidUnregisterCount = 0;
    bool m_installRefused = false;
};
