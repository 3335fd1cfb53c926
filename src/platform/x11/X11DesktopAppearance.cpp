#include "X11DesktopAppearance.h"

#include "X11EventStream.h"
#include "X11Support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include <xcb/xfixes.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearanceNamespace = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;

// Read wraps the value in one more variant than ReadOne does.
std::optional<quint32> colorScheme(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.metaType() != QMetaType::fromType<quint32>() && value.metaType() != QMetaType::fromType<int>()) {
        return std::nullopt;
    }
    return value.toUInt();
}

// Asks the portal once, asynchronously (ReadOne, or Read from portals that
// predate it), and listens for its change signal.
class PortalSettingsClient : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(quint32 scheme)>;

    PortalSettingsClient(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return;
        }
        bus.connect(
            portalService, portalPath, settingsInterface, u"SettingChanged"_s, this, SLOT(settingChanged(QString, QString, QDBusVariant)));
        read(u"ReadOne"_s);
    }

private Q_SLOTS:
    void settingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value)
    {
        if (settingNamespace == appearanceNamespace && key == colorSchemeKey) {
            m_changed = true;
            deliver(value.variant());
        }
    }

private:
    void read(const QString &method)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearanceNamespace << colorSchemeKey;
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusMessage reply = finished->reply();
            if (m_changed) {
                // A change announced meanwhile is newer than this answer.
                return;
            }
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                deliver(reply.arguments().constFirst());
            } else if (method == u"ReadOne"_s && reply.errorName() == u"org.freedesktop.DBus.Error.UnknownMethod"_s) {
                read(u"Read"_s);
            }
        });
    }

    void deliver(const QVariant &value)
    {
        if (const std::optional<quint32> scheme = colorScheme(value)) {
            m_handler(*scheme);
        }
    }

    Handler m_handler;
    bool m_changed = false;
};

}

X11DesktopAppearance::X11DesktopAppearance(QObject *parent) : DesktopAppearance(parent)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    updatePaletteDark();
    new PortalSettingsClient([this](quint32 scheme) { setPortalColorScheme(scheme); }, this);
    watchCompositor();
}

X11DesktopAppearance::~X11DesktopAppearance() = default;

bool X11DesktopAppearance::isDark() const
{
    if (m_portalScheme == 1u) {
        return true;
    }
    if (m_portalScheme == 2u) {
        return false;
    }
    return m_paletteDark;
}

bool X11DesktopAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        updatePaletteDark();
    }
    return DesktopAppearance::eventFilter(watched, event);
}

void X11DesktopAppearance::setPortalColorScheme(quint32 scheme)
{
    const bool wasDark = isDark();
    m_portalScheme = scheme;
    if (isDark() != wasDark) {
        Q_EMIT isDarkChanged();
    }
}

void X11DesktopAppearance::updatePaletteDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return;
    }
    const bool wasDark = isDark();
    m_paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (isDark() != wasDark) {
        Q_EMIT isDarkChanged();
    }
}

void X11DesktopAppearance::watchCompositor()
{
    m_stream = new X11EventStream(
        [this](const xcb_generic_event_t *event) {
            if (m_xfixesFirstEvent != 0 && (event->response_type & 0x7F) == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                readCompositorOwner();
            }
        },
        this);
    if (!m_stream->open()) {
        return;
    }
    xcb_connection_t *c = m_stream->connection();
    m_compositorSelection = X11::atom(c, QByteArray("_NET_WM_CM_S" + QByteArray::number(m_stream->screenNumber())).constData());
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    // XFixes needs its version announced before it reports anything.
    const X11::Reply<xcb_xfixes_query_version_reply_t> version(
        extension && extension->present ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr) : nullptr);
    if (version) {
        m_xfixesFirstEvent = extension->first_event;
        xcb_xfixes_select_selection_input(c, m_stream->root(), m_compositorSelection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    readCompositorOwner();
    if (!version) {
        // Without notices the state at start is all we learn.
        m_stream->close();
        return;
    }
    m_stream->dispatch();
}

void X11DesktopAppearance::readCompositorOwner()
{
    xcb_connection_t *c = m_stream->connection();
    const X11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_compositorSelection), nullptr));
    const bool compositing = owner && owner->owner != XCB_WINDOW_NONE;
    if (compositing != m_compositing) {
        m_compositing = compositing;
        Q_EMIT compositingChanged();
    }
}

#include "X11DesktopAppearance.moc"
