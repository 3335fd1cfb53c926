/*
 * Decides between dark and light. A PortalSettingsClient reads the portal's color-scheme setting
 * once, with ReadOne or else Read, listens for SettingChanged and passes each scheme to
 * setPortalColorScheme. An application event filter recomputes the palette's darkness on each
 * palette change. isDark prefers a portal scheme of 1 or 2 and otherwise falls back to the
 * palette. Both setters compare isDark before and after, so isDarkChanged fires only when the
 * answer actually changes.
 */
#include "PortalDesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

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
    // Unwraps any number of nested variants: Read yields two layers, while ReadOne and the change
    // signal yield one.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    // Only uint32 or int values count; values of any other type are dropped.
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
        // Without a session bus the client stays silent and the palette alone decides.
        if (!bus.isConnected()) {
            return;
        }
        // Subscribes before reading, so a change that happens while the read is pending is not
        // missed.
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
            // Once any color-scheme change has arrived, every later read reply is ignored.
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

PortalDesktopAppearance::PortalDesktopAppearance(QObject *parent) : DesktopAppearance(parent)
{
    // The filter on the application object receives ApplicationPaletteChange.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    updatePaletteDark();
    // The client is parented to this object, so it and its callback are destroyed along with it.
    new PortalSettingsClient([this](quint32 scheme) { setPortalColorScheme(scheme); }, this);
}

PortalDesktopAppearance::~PortalDesktopAppearance() = default;

bool PortalDesktopAppearance::isDark() const
{
    // An unset scheme, 0, or any other value falls through to the palette.
    if (m_portalScheme == 1u) {
        return true;
    }
    if (m_portalScheme == 2u) {
        return false;
    }
    return m_paletteDark;
}

bool PortalDesktopAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        updatePaletteDark();
    }
    // Events are only observed and passed on, never consumed.
    return DesktopAppearance::eventFilter(watched, event);
}

void PortalDesktopAppearance::setPortalColorScheme(quint32 scheme)
{
    const bool wasDark = isDark();
    m_portalScheme = scheme;
    if (isDark() != wasDark) {
        Q_EMIT isDarkChanged();
    }
}

void PortalDesktopAppearance::updatePaletteDark()
{
    // Without a QGuiApplication there is no palette, so m_paletteDark keeps its last value (false
    // at first).
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return;
    }
    const bool wasDark = isDark();
    // Lightness runs from 0 to 255: a #303030 window has lightness 48 and counts as dark, while
    // #f0f0f0 has 240 and counts as light.
    m_paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (isDark() != wasDark) {
        Q_EMIT isDarkChanged();
    }
}

#include "PortalDesktopAppearance.moc"
