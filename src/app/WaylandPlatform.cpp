/*
 * Wires the Wayland services together in the constructor. Key events go through the portal
 * keyboard session, and the accessibility read is backed by the primary selection. Activations
 * from the accessibility focus tracker feed that selection. The clipboard is chosen once, trying
 * data-control, then Xwayland, then a fallback that works only while one of our windows has the
 * focus, and the chosen kind decides what install() reports. install() hands out pointers to
 * members, so the platform must outlive the services it fills.
 */
#include "WaylandPlatform.h"

#include "DataControlClipboard.h"
#include "SettingsStore.h"
#include "X11Clipboard.h"
#include "XwaylandClipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

WaylandPlatform::WaylandPlatform()
    : keyEvents(
        keyboardSession, [this] { return workspace.frontCopyKeys(); },
        [] {
            // A focused window that is hidden counts as none of ours having the focus.
            const QWindow *focused = QGuiApplication::focusWindow();
            return focused && focused->isVisible();
        })
    , accessibility([this] { return keyboardSession.isOffered(); },
          [this] { QCoro::connect(keyboardSession.start(), &keyboardSession, [](PortalKeyboardSession::Outcome) {}); },
          [this] { return keyboardSession.probed(); })
    , selection(
          accessibility,
          [this]() -> std::optional<qint64> {
              const std::optional<RunningApplication> active = workspace.activeApplication();
              return active ? std::optional(active->processId) : std::nullopt;
          },
          [this](std::chrono::milliseconds timeout) -> QCoro::Task<std::optional<QString>> {
              // These pointers are assigned in the constructor body after `selection` is built,
              // but the lambda reads them only when called. With the focus-only fallback both stay
              // null and no text comes back.
              if (m_dataControl) {
                  QCoro::Task<std::optional<QString>> reading = m_dataControl->primaryString(timeout);
                  co_return co_await std::move(reading);
              }
              if (m_xwayland) {
                  QCoro::Task<std::optional<QString>> reading = m_xwayland->primaryString(timeout);
                  co_return co_await std::move(reading);
              }
              co_return std::nullopt;
          })
{
    // Starts the probe whose result the accessibility callbacks read through isOffered() and
    // probed().
    keyboardSession.probe();
    const qint64 ownProcess = QCoreApplication::applicationPid();
    // Activations of our own process reach the selection as nullopt rather than our own id.
    QObject::connect(&workspace, &AtspiFocusWorkspace::windowActivated, &workspace,
        [this, ownProcess](qint64 process) { selection.windowActivated(process == ownProcess ? std::nullopt : std::optional(process)); });
    QObject::connect(
        &workspace, &AtspiFocusWorkspace::windowDeactivated, &workspace, [this](qint64 process) { selection.windowDeactivated(process); });
    // Watching starts only after both signals are connected, so no activation is emitted before
    // its handler exists.
    workspace.watchActivations();
    // An unavailable clipboard is destroyed when its branch ends. The raw pointer keeps typed
    // access after ownership moves into the base-class `clipboard`.
    auto dataControl = std::make_unique<DataControlClipboard>();
    if (dataControl->isAvailable()) {
        m_dataControl = dataControl.get();
        QObject::connect(
            m_dataControl, &DataControlClipboard::primarySelectionChanged, &workspace, [this] { selection.primarySelectionChanged(); });
        clipboard = std::move(dataControl);
        m_clipboardKind = ClipboardKind::dataControl;
        qInfo("Clipboard: wlr data-control");
    } else if (auto xwayland = std::make_unique<XwaylandClipboard>(XwaylandClipboard::connectLimit); xwayland->isAvailable()) {
        m_xwayland = xwayland.get();
        QObject::connect(
            m_xwayland, &XwaylandClipboard::primarySelectionChanged, &workspace, [this] { selection.primarySelectionChanged(); });
        clipboard = std::move(xwayland);
        m_clipboardKind = ClipboardKind::xwayland;
        qInfo("Clipboard: Xwayland's selections, which the compositor shares with Wayland programs");
    } else {
        // Neither primary reader is set here, so the selection callback yields nullopt.
        clipboard = std::make_unique<X11Clipboard>();
        m_clipboardKind = ClipboardKind::focusedOnly;
        qInfo("Clipboard: only while a window of ours has the focus; the old clipboard cannot be restored after a paste");
    }
}

// The lambdas keep the raw pointer, so `settings` must outlive the keyboard session.
void WaylandPlatform::keepGrantIn(SettingsStore *settings)
{
    keyboardSession.loadRestoreToken = [settings] { return settings->keystrokeRestoreToken(); };
    keyboardSession.storeRestoreToken = [settings](const QString &token) { settings->setKeystrokeRestoreToken(token); };
}

// Waits at most one second.
QCoro::Task<> WaylandPlatform::finish()
{
    // The portal answers a key in about a millisecond.
    co_await keyboardSession.keysSent(std::chrono::seconds(1));
}

// Overwrites every slot, nulling the three that Wayland cannot serve. clipboardWorksUnfocused is
// false only for the focus-only fallback.
void WaylandPlatform::install(PlatformServices &services)
{
    services.accessibility = &selection;
    services.clipboard = clipboard.get();
    services.workspace = &workspace;
    services.keyEvents = &keyEvents;
    services.appearance = &appearance;
    services.keyboardLayout = &keyboardLayout;
    services.keyboardGrab = nullptr;
    services.buttonPresses = nullptr;
    services.activations = nullptr;
    services.clipboardWorksUnfocused = m_clipboardKind != ClipboardKind::focusedOnly;
}
