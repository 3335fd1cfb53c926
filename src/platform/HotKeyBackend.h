#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

// Identifies a registered hot key: the application's four-character
// signature and the caller's id. Delivered back with every press.
struct HotKeyIdentifier
{
    quint32 signature = 0;
    quint32 id = 0;

    friend bool operator==(const HotKeyIdentifier &, const HotKeyIdentifier &) = default;
};

// Opaque handles handed out by the backend.
enum class HotKeyHandle : quintptr {};
enum class HotKeyEventHandlerHandle : quintptr {};

// System-wide keyboard shortcuts.
class HotKeyBackend
{
public:
    using EventHandler = std::function<void(const HotKeyIdentifier &identifier)>;

    virtual ~HotKeyBackend() = default;

    // Installs the handler that receives every press of a registered hot
    // key, on the main thread. nullopt when it could not be installed.
    virtual std::optional<HotKeyEventHandlerHandle> installEventHandler(EventHandler handler) = 0;

    // Registers `keyCode` (the positional key code space of KeyCombo) with the
    // Carbon modifier mask `modifiers` for the whole desktop. nullopt when the
    // system refuses, for instance because the combination is taken.
    virtual std::optional<HotKeyHandle> registerHotKey(quint32 keyCode, quint32 modifiers, const HotKeyIdentifier &identifier) = 0;

    virtual void unregisterHotKey(HotKeyHandle handle) = 0;
};
