/*
 * Says whether assistive access works on Wayland: the accessibility bus must be on, and keystrokes
 * possible when that check is given. IsEnabled of org.a11y.Status is read once at construction and
 * again after requestTrust, and then followed through PropertiesChanged. m_busStateKnown is set by
 * the first answer or change. trustKnown waits, within a bound, for that answer and then for the
 * keystrokesKnown callback.
 */
#include "WaylandAccessibility.h"

#include "AtspiFocus.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPointer>

namespace {

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The bus launcher answers at once; an answer this late is not coming.
constexpr std::chrono::milliseconds busStateLimit { 5000 };

}

WaylandAccessibility::WaylandAccessibility(std::function<bool()> keystrokesPossible, std::function<void()> requestKeystrokes,
    std::function<QCoro::Task<>()> keystrokesKnown, QObject *parent)
    : QObject(parent)
    , m_keystrokesPossible(std::move(keystrokesPossible))
    , m_requestKeystrokes(std::move(requestKeystrokes))
    , m_keystrokesKnown(std::move(keystrokesKnown))
{
    // The change signal is subscribed before the first read, so a change made while the read is
    // pending is also seen.
    QDBusConnection::sessionBus().connect(a11yService, a11yPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(handleStatusChanged(QString, QVariantMap, QStringList)));
    readBusState();
}

void WaylandAccessibility::readBusState()
{
    // The read is started without waiting for it. It runs to its end for as long as this object
    // lives.
    QCoro::connect(fetchBusState(), this, [] {});
}

QCoro::Task<> WaylandAccessibility::fetchBusState()
{
    QDBusMessage get = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Get"));
    get << statusInterface << QStringLiteral("IsEnabled");
    QPointer<WaylandAccessibility> self(this);
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(get, static_cast<int>(busStateLimit.count()));
    co_await qCoro(call).waitForFinished();
    // The object may have been destroyed while the call was pending.
    if (!self) {
        co_return;
    }
    // On an error or an empty reply, m_busEnabled keeps its value. The state is still marked
    // known, so waiters need not wait again.
    if (!call.isError() && !call.reply().arguments().isEmpty()) {
        m_busEnabled = call.reply().arguments().constFirst().value<QDBusVariant>().variant().toBool();
    }
    m_busStateKnown = true;
    Q_EMIT busStateAnswered();
}

QCoro::Task<> WaylandAccessibility::trustKnown()
{
    QPointer<WaylandAccessibility> self(this);
    if (!m_busStateKnown) {
        // It waits at most 5.5 s, half a second past the call's own limit, so a call that times
        // out still answers first. A wait that expires anyway is not treated as an error.
        co_await qCoro(this, &WaylandAccessibility::busStateAnswered, busStateLimit + std::chrono::milliseconds(500));
    }
    if (self && m_keystrokesKnown) {
        QCoro::Task<> knowing = m_keystrokesKnown();
        co_await std::move(knowing);
    }
}

void WaylandAccessibility::handleStatusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    Q_UNUSED(invalidated)
    if (interface == statusInterface && changed.contains(QStringLiteral("IsEnabled"))) {
        m_busEnabled = changed.value(QStringLiteral("IsEnabled")).toBool();
        m_busStateKnown = true;
    }
}

bool WaylandAccessibility::isProcessTrusted() const
{
    // With no keystroke check given, only the bus counts.
    return m_busEnabled && (!m_keystrokesPossible || m_keystrokesPossible());
}

QCoro::Task<std::optional<QString>> WaylandAccessibility::focusedSelectedText(std::chrono::milliseconds timeout)
{
    QCoro::Task<std::optional<QString>> reading = AtspiFocus::selectedText(QCoreApplication::applicationPid(), timeout);
    co_return co_await std::move(reading);
}

void WaylandAccessibility::requestTrust()
{
    m_desktop.requestTrust();
    // Asking for trust may turn the bus on, so its state is read again.
    readBusState();
    if (m_requestKeystrokes) {
        m_requestKeystrokes();
    }
}

void WaylandAccessibility::openAccessibilitySettings()
{
    m_desktop.openAccessibilitySettings();
}
