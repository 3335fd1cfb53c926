#pragma once

#include "HotKeyBackend.h"
#include "KeyCombo.h"

#include <functional>
#include <map>
#include <optional>

// System-wide keyboard shortcuts, each registered under an id, running its
// handler on the main thread whichever application is in front.
class HotKeyManager
{
public:
    using Handler = std::function<void()>;

    // Every registration carries this signature ('TRLV').
    static constexpr quint32 signature = 0x54524C56;

    static HotKeyManager &shared();

    // Registers `combo` under `id` with `backend`, replacing what the id held
    // before. False when the desktop refuses or there is no backend; the id
    // is then left unregistered. Every call names the same backend.
    bool registerHotKey(HotKeyBackend *backend, const KeyCombo &combo, quint32 id, Handler handler);

    void unregisterAll(HotKeyBackend *backend);

private:
    HotKeyManager() = default;
    Q_DISABLE_COPY_MOVE(HotKeyManager)

    void installIfNeeded(HotKeyBackend *backend);
    static void handleHotKeyEvent(const HotKeyIdentifier &identifier);

    // Both maps always hold the same ids.
    std::map<quint32, HotKeyHandle> m_refs;
    std::map<quint32, Handler> m_handlers;
    // Installed once, then kept for the life of the process.
    std::optional<HotKeyEventHandlerHandle> m_eventHandler;
};
