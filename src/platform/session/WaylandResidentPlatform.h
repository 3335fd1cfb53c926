#pragma once

#include "AtspiFocusWorkspace.h"
#include "Clipboard.h"
#include "HotKeyBackend.h"
#include "LibsecretSecretStore.h"
#include "PortalKeyEvents.h"
#include "PortalKeyboardSession.h"
#include "PrimarySelectionFallback.h"
#include "ResidentPlatform.h"
#include "WaylandAccessibility.h"
#include "WaylandDesktopAppearance.h"
#include "WaylandKeyboardLayout.h"
#include "XdgAutostartEntry.h"

#include <QStringList>

#include <memory>

class DataControlClipboard;
class XwaylandClipboard;

// The resident program in a Wayland session: keystrokes through the
// RemoteDesktop portal, the focus from the accessibility bus, the shortcut
// service the session offers, and a clipboard we may write without the
// focus where the session has one. Nothing that grabs the keyboard or
// watches clicks and activations: a Wayland client cannot.
class WaylandResidentPlatform : public ResidentPlatform
{
public:
    enum class ClipboardKind {
        // wlr data-control, where the compositor offers it (KWin).
        dataControl,
        // Xwayland's CLIPBOARD, owned on an X connection of our own, where
        // the compositor bridges it to Wayland programs (GNOME).
        xwayland,
        // None that works without the focus: Qt's, while the panel has it.
        focusedOnly,
    };

    // `triggerArguments` are the program's arguments for a desktop
    // keybinding that runs the shortcut's command.
    WaylandResidentPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments, const QStringList &triggerArguments,
        const PrimarySelectionFallback::Factory &primarySelectionFallback);
    ~WaylandResidentPlatform() override;
    Q_DISABLE_COPY_MOVE(WaylandResidentPlatform)

    PlatformServices services() override;
    bool panelTakesFocus() const override { return true; }
    void keepGrant(std::function<QString()> load, std::function<void(const QString &)> store) override;
    Clipboard *servedClipboard() override;
    QCoro::Task<> finish() override;

private:
    std::unique_ptr<HotKeyBackend> m_hotKeys;
    LibsecretSecretStore m_secretStore;
    XdgAutostartEntry m_autostart;
    SessionBusService *m_sessionBus;
    PortalKeyboardSession m_keyboardSession;
    PortalKeyEvents m_keyEvents;
    AtspiFocusWorkspace m_workspace;
    WaylandAccessibility m_accessibility;
    // The accessibility read with the primary selection behind it.
    std::unique_ptr<PrimarySelectionFallback> m_selection;
    WaylandDesktopAppearance m_appearance;
    WaylandKeyboardLayout m_keyboardLayout;
    std::unique_ptr<Clipboard> m_clipboard;
    ClipboardKind m_clipboardKind = ClipboardKind::focusedOnly;
    DataControlClipboard *m_dataControl = nullptr;
    XwaylandClipboard *m_xwayland = nullptr;
};
