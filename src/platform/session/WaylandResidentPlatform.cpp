/*
 * Builds the resident program's services in a Wayland session. A single PortalKeyboardSession
 * serves both the key events and the accessibility read, and it is probed as soon as the object is
 * built. The clipboard is chosen once, here: data-control, else Xwayland, else Qt's. Given a
 * fallback factory, the primary selection wrapper replaces plain accessibility, and it is fed
 * window activations and the chosen clipboard's primary-selection changes. services() returns
 * pointers to members, which stay valid only while this object lives.
 */
#include "WaylandResidentPlatform.h"

#include "DataControlClipboard.h"
#include "LinuxHotKeys.h"
#include "X11Clipboard.h"
#include "XwaylandClipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace {

// The portal answers at once where it binds at all (KDE's asks no one).
constexpr std::chrono::seconds portalAnswerLimit(5);

}

// The hot keys run the current program with `triggerArguments`, and their portal waits are bounded
// by portalAnswerLimit.
WaylandResidentPlatform::WaylandResidentPlatform(SessionBusService *sessionBus, const QStringList &autostartArguments,
    const QStringList &triggerArguments, const PrimarySelectionFallback::Factory &primarySelectionFallback)
    : m_hotKeys(LinuxHotKeys::chosen(
        QStringList { XdgAutostartEntry::currentProgram() } + triggerArguments, LinuxHotKeys::Services::session(), portalAnswerLimit))
    , m_autostart(XdgAutostartEntry::defaultAutostartDirectory(), XdgAutostartEntry::currentProgram(), autostartArguments)
    , m_sessionBus(sessionBus)
    , m_keyEvents(
          m_keyboardSession, [this] { return m_workspace.frontCopyKeys(); },
          [] {
              // True only while a window of ours has the focus and is shown.
              const QWindow *focused = QGuiApplication::focusWindow();
              return focused && focused->isVisible();
          })
    , m_accessibility([this] { return m_keyboardSession.isOffered(); },
          [this] { QCoro::connect(m_keyboardSession.start(), &m_keyboardSession, [](PortalKeyboardSession::Outcome) {}); },
          [this] { return m_keyboardSession.probed(); })
{
    if (primarySelectionFallback) {
        m_selection = primarySelectionFallback(
            m_accessibility,
            [this]() -> std::optional<qint64> {
                const std::optional<RunningApplication> active = m_workspace.activeApplication();
                return active ? std::optional(active->processId) : std::nullopt;
            },
            [this](std::chrono::milliseconds timeout) -> QCoro::Task<std::optional<QString>> {
                // m_dataControl and m_xwayland are only set further down, once the clipboard has
                // been chosen. Both stay null when Qt's clipboard is used, and then there is no
                // primary selection to read.
                if (m_dataControl) {
                    QCoro::Task<std::optional<QString>> reading = m_dataControl->primaryString(timeout);
                    co_return co_await std::move(reading);
                }
                if (m_xwayland) {
                    QCoro::Task<std::optional<QString>> reading = m_xwayland->primaryString(timeout);
                    co_return co_await std::move(reading);
                }
                co_return std::nullopt;
            });
    }
    // Probing here lets isOffered() become true before the first start() is ever made.
    m_keyboardSession.probe();
    if (m_selection) {
        // Activations of our own process reach the selection as nullopt, so our own windows are
        // not treated as another application.
        const qint64 ownProcess = QCoreApplication::applicationPid();
        QObject::connect(&m_workspace, &AtspiFocusWorkspace::windowActivated, &m_workspace, [this, ownProcess](qint64 process) {
            m_selection->windowActivated(process == ownProcess ? std::nullopt : std::optional(process));
        });
        QObject::connect(&m_workspace, &AtspiFocusWorkspace::windowDeactivated, &m_workspace,
            [this](qint64 process) { m_selection->windowDeactivated(process); });
    }
    m_workspace.watchActivations();
    auto dataControl = std::make_unique<DataControlClipboard>();
    if (dataControl->isAvailable()) {
        // A non-owning pointer that stays valid because m_clipboard takes ownership of the same
        // object below.
        m_dataControl = dataControl.get();
        if (m_selection) {
            QObject::connect(m_dataControl, &DataControlClipboard::primarySelectionChanged, &m_workspace,
                [this] { m_selection->primarySelectionChanged(); });
        }
        m_clipboard = std::move(dataControl);
        m_clipboardKind = ClipboardKind::dataControl;
        qInfo("Clipboard: wlr data-control");
    } else if (auto xwayland = std::make_unique<XwaylandClipboard>(XwaylandClipboard::connectLimit); xwayland->isAvailable()) {
        m_xwayland = xwayland.get();
        if (m_selection) {
            QObject::connect(
                m_xwayland, &XwaylandClipboard::primarySelectionChanged, &m_workspace, [this] { m_selection->primarySelectionChanged(); });
        }
        m_clipboard = std::move(xwayland);
        m_clipboardKind = ClipboardKind::xwayland;
        qInfo("Clipboard: Xwayland's selections, which the compositor shares with Wayland programs");
    } else {
        // Set through Qt, which has the Wayland clipboard.
        m_clipboard = std::make_unique<X11Clipboard>();
        // Only this kind of clipboard needs our own focus; it makes servedClipboard() null and
        // clipboardWorksUnfocused false.
        m_clipboardKind = ClipboardKind::focusedOnly;
        qInfo("Clipboard: only while a window of ours has the focus; the old clipboard cannot be restored after a paste");
    }
}

WaylandResidentPlatform::~WaylandResidentPlatform() = default;

// The keyboard session loads and stores the grant's restore token through these callables.
void WaylandResidentPlatform::keepGrant(std::function<QString()> load, std::function<void(const QString &)> store)
{
    m_keyboardSession.loadRestoreToken = std::move(load);
    m_keyboardSession.storeRestoreToken = std::move(store);
}

PlatformServices WaylandResidentPlatform::services()
{
    PlatformServices services;
    // When a primary selection fallback exists, it takes the place of plain accessibility for
    // every caller.
    services.accessibility = m_selection ? static_cast<Accessibility *>(m_selection.get()) : &m_accessibility;
    services.appearance = &m_appearance;
    services.autostart = &m_autostart;
    services.clipboard = m_clipboard.get();
    services.clipboardWorksUnfocused = m_clipboardKind != ClipboardKind::focusedOnly;
    services.hotKeys = m_hotKeys.get();
    services.keyboardLayout = &m_keyboardLayout;
    services.keyEvents = &m_keyEvents;
    services.secretStore = &m_secretStore;
    services.sessionBus = m_sessionBus;
    services.workspace = &m_workspace;
    return services;
}

Clipboard *WaylandResidentPlatform::servedClipboard()
{
    // A clipboard that works only while we have the focus is never served.
    return m_clipboardKind == ClipboardKind::focusedOnly ? nullptr : m_clipboard.get();
}

// The wait is bounded, so a portal that stops answering delays quitting by at most a second.
QCoro::Task<> WaylandResidentPlatform::finish()
{
    // The portal answers a key in about a millisecond.
    co_await m_keyboardSession.keysSent(std::chrono::seconds(1));
}
