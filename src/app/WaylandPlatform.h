#pragma once

#include "AtspiFocusWorkspace.h"
#include "Clipboard.h"
#include "PlatformServices.h"
#include "PortalKeyEvents.h"
#include "PortalKeyboardSession.h"
#include "PrimarySelectionAccessibility.h"
#include "WaylandAccessibility.h"
#include "WaylandDesktopAppearance.h"
#include "WaylandKeyboardLayout.h"

#include <memory>

class DataControlClipboard;
class XwaylandClipboard;
class SettingsStore;

// The services of the panel and of Return in a Wayland session: keystrokes
// through the RemoteDesktop portal, the focus from the accessibility bus,
// and a clipboard we may write without the focus where the session has one.
class WaylandPlatform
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

    WaylandPlatform();
    Q_DISABLE_COPY_MOVE(WaylandPlatform)

    // Keeps the portal's restore token in `settings`.
    void keepGrantIn(SettingsStore *settings);
    // Puts these services in place of the X11 ones, and takes out what a
    // Wayland client cannot do (grabbing the keyboard, watching clicks and
    // activations).
    void install(PlatformServices &services);
    // Lets the keys posted so far reach the desktop, within a bound: a key
    // pressed but not yet released when we leave would stay held.
    QCoro::Task<> finish();

    ClipboardKind clipboardKind() const { return m_clipboardKind; }

    PortalKeyboardSession keyboardSession;
    PortalKeyEvents keyEvents;
    AtspiFocusWorkspace workspace;
    WaylandAccessibility accessibility;
    // The accessibility read with the primary selection behind it.
    PrimarySelectionAccessibility selection;
    WaylandDesktopAppearance appearance;
    WaylandKeyboardLayout keyboardLayout;
    std::unique_ptr<Clipboard> clipboard;

private:
    ClipboardKind m_clipboardKind = ClipboardKind::focusedOnly;
    DataControlClipboard *m_dataControl = nullptr;
    XwaylandClipboard *m_xwayland = nullptr;
};
