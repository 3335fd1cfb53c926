#pragma once

#include "AtspiAccessibility.h"
#include "HotKeyBackend.h"
#include "LibsecretSecretStore.h"
#include "LocalModelService.h"
#include "PlatformServices.h"
#include "X11ActivationMonitor.h"
#include "X11ButtonPressMonitor.h"
#include "X11Clipboard.h"
#include "X11DesktopAppearance.h"
#include "X11KeyEvents.h"
#include "X11KeyboardGrab.h"
#include "X11KeyboardLayout.h"
#include "X11Workspace.h"
#include "XdgAutostartEntry.h"

#include <QStringList>

#include <memory>

// What reading and replacing the selection needs: the clipboard, key
// events, the windows and accessibility.
class SelectionPlatform
{
public:
    SelectionPlatform() = default;
    Q_DISABLE_COPY_MOVE(SelectionPlatform)

    // These four, for the objects made with them; valid while this lives.
    PlatformServices services();

    X11Clipboard clipboard;
    X11KeyEvents keyEvents;
    X11Workspace workspace;
    AtspiAccessibility accessibility;
};

// The real desktop behind every platform interface: X11, AT-SPI, the
// Secret Service, XDG autostart and the local model service.
class DesktopPlatform : public SelectionPlatform
{
public:
    // `autostartArguments` are what the autostart entry passes the program.
    // `hotKeyBackend` replaces the X11 grabs (waylandHotKeys()).
    explicit DesktopPlatform(
        SessionBusService *sessionBus, const QStringList &autostartArguments = {}, std::unique_ptr<HotKeyBackend> hotKeyBackend = {});
    Q_DISABLE_COPY_MOVE(DesktopPlatform)

    // Every service, the session bus included; valid while this lives.
    PlatformServices services();

    std::unique_ptr<HotKeyBackend> hotKeys;
    X11KeyboardLayout keyboardLayout;
    LibsecretSecretStore secretStore;
    XdgAutostartEntry autostart;
    std::shared_ptr<LocalModelService> localModel;
    X11KeyboardGrab keyboardGrab;
    X11ButtonPressMonitor buttonPresses;
    X11ActivationMonitor activations;
    X11DesktopAppearance appearance;

private:
    SessionBusService *m_sessionBus;
};

// The global shortcut of a Wayland session, by what the session offers: the
// GlobalShortcuts portal, KDE's kglobalaccel, a GNOME custom keybinding
// running `triggerCommand`, or nothing; kglobalaccel where the portal is
// offered but cannot bind. Registrations wait while the bus is asked.
std::unique_ptr<HotKeyBackend> waylandHotKeys(const QStringList &triggerCommand);
