#pragma once

#include "AppServices.h"
#include "AtspiAccessibility.h"
#include "LibsecretSecretStore.h"
#include "LocalModelService.h"
#include "X11ActivationMonitor.h"
#include "X11ButtonPressMonitor.h"
#include "X11Clipboard.h"
#include "X11DesktopAppearance.h"
#include "HotKeyBackend.h"
#include "X11KeyEvents.h"
#include "X11KeyboardGrab.h"
#include "X11KeyboardLayout.h"
#include "X11Workspace.h"
#include "XdgAutostartLoginItem.h"

#include <QStringList>

#include <memory>

// What reading and replacing the selection needs: the clipboard, key
// events, the windows and accessibility. Installs them as the process's
// platform services for as long as it lives.
class SelectionPlatform
{
public:
    SelectionPlatform();
    ~SelectionPlatform();
    Q_DISABLE_COPY_MOVE(SelectionPlatform)

    X11Clipboard clipboard;
    X11KeyEvents keyEvents;
    X11Workspace workspace;
    AtspiAccessibility accessibility;
};

// The real desktop behind every platform interface: X11, AT-SPI, the
// Secret Service, XDG autostart and the local model service. Installs
// itself as the process's platform services for as long as it lives.
class DesktopPlatform : public SelectionPlatform
{
public:
    // `autostartArguments` are what the autostart entry passes the program.
    // `hotKeyBackend` replaces the X11 grabs (waylandHotKeys()).
    explicit DesktopPlatform(
        SessionBusService *sessionBus, const QStringList &autostartArguments = {}, std::unique_ptr<HotKeyBackend> hotKeyBackend = {});
    ~DesktopPlatform();
    Q_DISABLE_COPY_MOVE(DesktopPlatform)

    AppServices appServices();

    std::unique_ptr<HotKeyBackend> hotKeys;
    X11KeyboardLayout keyboardLayout;
    LibsecretSecretStore secretStore;
    XdgAutostartLoginItem loginItems;
    // The local model service, as LocalModelService::current().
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
// running `triggerCommand`, or nothing. Asks the session bus, briefly.
std::unique_ptr<HotKeyBackend> waylandHotKeys(const QStringList &triggerCommand);
