#pragma once

#include "AtspiAccessibility.h"
#include "LibsecretSecretStore.h"
#include "ResidentPlatform.h"
#include "X11ActivationMonitor.h"
#include "X11ButtonPressMonitor.h"
#include "X11Clipboard.h"
#include "X11DesktopAppearance.h"
#include "X11HotKeyBackend.h"
#include "X11KeyEvents.h"
#include "X11KeyboardGrab.h"
#include "X11KeyboardLayout.h"
#include "X11Workspace.h"
#include "XdgAutostartEntry.h"

#include <QStringList>

// The resident program on an X11 display: X11 and AT-SPI, the Secret
// Service and XDG autostart.
class X11ResidentPlatform : public ResidentPlatform
{
public:
    // `autostartArguments` are what the autostart entry passes the program.
    X11ResidentPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments);
    Q_DISABLE_COPY_MOVE(X11ResidentPlatform)

    PlatformServices services() override;
    bool panelTakesFocus() const override { return false; }
    // X11 asks for no grant.
    void keepGrant(std::function<QString()>, std::function<void(const QString &)>) override { }
    Clipboard *servedClipboard() override { return &m_clipboard; }
    QCoro::Task<> finish() override;

private:
    X11Clipboard m_clipboard;
    X11KeyEvents m_keyEvents;
    X11Workspace m_workspace;
    AtspiAccessibility m_accessibility;
    X11HotKeyBackend m_hotKeys;
    X11KeyboardLayout m_keyboardLayout;
    LibsecretSecretStore m_secretStore;
    XdgAutostartEntry m_autostart;
    X11KeyboardGrab m_keyboardGrab;
    X11ButtonPressMonitor m_buttonPresses;
    X11ActivationMonitor m_activations;
    X11DesktopAppearance m_appearance;
    SessionBusService *m_sessionBus;
};
