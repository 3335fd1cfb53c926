#include "WaylandPlatform.h"

#include "DataControlClipboard.h"
#include "SettingsStore.h"
#include "X11Clipboard.h"

WaylandPlatform::WaylandPlatform()
    : keyEvents(keyboardSession, [this] { return workspace.frontCopyKeys(); })
    , accessibility([this] { return keyboardSession.isOffered(); },
          [this] { QCoro::connect(keyboardSession.start(), &keyboardSession, [](PortalKeyboardSession::Outcome) {}); })
{
    keyboardSession.probe();
    auto dataControl = std::make_unique<DataControlClipboard>();
    if (dataControl->isAvailable()) {
        clipboard = std::move(dataControl);
        m_clipboardKind = ClipboardKind::dataControl;
        qInfo("Clipboard: wlr data-control");
    } else {
        clipboard = std::make_unique<X11Clipboard>();
        m_clipboardKind = ClipboardKind::focusedOnly;
        qInfo("Clipboard: only while a window of ours has the focus; the old clipboard cannot be restored after a paste");
    }
}

void WaylandPlatform::keepGrantIn(SettingsStore *settings)
{
    keyboardSession.loadRestoreToken = [settings] { return settings->keystrokeRestoreToken(); };
    keyboardSession.storeRestoreToken = [settings](const QString &token) { settings->setKeystrokeRestoreToken(token); };
}

void WaylandPlatform::install(PlatformServices &services)
{
    services.accessibility = &accessibility;
    services.clipboard = clipboard.get();
    services.workspace = &workspace;
    services.keyEvents = &keyEvents;
    services.appearance = &appearance;
    services.keyboardLayout = &keyboardLayout;
    services.keyboardGrab = nullptr;
    services.buttonPresses = nullptr;
    services.activations = nullptr;
}
