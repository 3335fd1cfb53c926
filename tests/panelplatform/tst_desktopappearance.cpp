#include "PanelTestSupport.h"
#include "WaylandDesktopAppearance.h"
#include "X11DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPalette>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

}

// The settings part of a desktop portal, on a bus connection of its own so
// calls to it go through the bus as they would to another program.
class FakePortalSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // A portal from before ReadOne answers only Read.
    bool hasReadOne = true;
    quint32 colorScheme = 0;
    // Calls held unanswered until answer().
    bool holdCalls = false;
    QList<QDBusMessage> heldCalls;

    void answer(quint32 value)
    {
        for (const QDBusMessage &call : std::as_const(heldCalls)) {
            m_bus.send(call.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        heldCalls.clear();
    }

    FakePortalSettings() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s)) { }
    ~FakePortalSettings() override
    {
        m_bus.unregisterService(portalService);
        m_bus.unregisterObject(portalPath);
        QDBusConnection::disconnectFromBus(u"fake-portal"_s);
    }

    bool publish()
    {
        return m_bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && m_bus.registerService(portalService);
    }

    void change(const QString &settingNamespace, const QString &key, quint32 value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_s);
        signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString &settingNamespace, const QString &key)
    {
        if (!hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, u"No such method"_s);
            return {};
        }
        if (holdCalls) {
            setDelayedReply(true);
            heldCalls.append(message());
            return {};
        }
        return value(settingNamespace, key);
    }

    QDBusVariant Read(const QString &settingNamespace, const QString &key)
    {
        return QDBusVariant(QVariant::fromValue(value(settingNamespace, key)));
    }

private:
    QDBusVariant value(const QString &settingNamespace, const QString &key)
    {
        if (settingNamespace != u"org.freedesktop.appearance"_s || key != u"color-scheme"_s) {
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"Requested setting not found"_s);
            return {};
        }
        return QDBusVariant(colorScheme);
    }

    QDBusConnection m_bus;
};

class TestDesktopAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void withoutPortalThePaletteDecides();
    void portalSchemeDecides_data();
    void portalSchemeDecides();
    void portalChangesAreFollowed();
    void changeBeforeTheFirstAnswerWins();
    void waylandFollowsThePortalToo();
    void compositorSelectionOwnerIsFollowed();
};

void TestDesktopAppearance::cleanup()
{
    QGuiApplication::setPalette(QPalette());
}

void TestDesktopAppearance::withoutPortalThePaletteDecides()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService));
    QGuiApplication::setPalette(paletteWithWindow(QColor(0xF3F3F6)));
    X11DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::isDarkChanged);
    QVERIFY(!appearance.isDark());

    QGuiApplication::setPalette(paletteWithWindow(QColor(0x131417)));
    QTRY_VERIFY(appearance.isDark());
    QCOMPARE(changed.size(), 1);
    QGuiApplication::setPalette(paletteWithWindow(QColor(0x202020)));
    QCOMPARE(changed.size(), 1);
    QGuiApplication::setPalette(paletteWithWindow(QColor(0xEEEEEE)));
    QTRY_VERIFY(!appearance.isDark());
    QCOMPARE(changed.size(), 2);
}

void TestDesktopAppearance::portalSchemeDecides_data()
{
    QTest::addColumn<bool>("hasReadOne");
    QTest::addColumn<quint32>("scheme");
    QTest::addColumn<bool>("darkPalette");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark over a light palette") << true << 1u << false << true;
    QTest::newRow("light over a dark palette") << true << 2u << true << false;
    QTest::newRow("no preference: the palette") << true << 0u << true << true;
    QTest::newRow("Read only, dark") << false << 1u << false << true;
    QTest::newRow("Read only, light") << false << 2u << true << false;
}

void TestDesktopAppearance::portalSchemeDecides()
{
    QFETCH(bool, hasReadOne);
    QFETCH(quint32, scheme);
    QFETCH(bool, darkPalette);
    QFETCH(bool, dark);
    QGuiApplication::setPalette(paletteWithWindow(darkPalette ? QColor(0x131417) : QColor(0xF3F3F6)));
    FakePortalSettings portal;
    portal.hasReadOne = hasReadOne;
    portal.colorScheme = scheme;
    QVERIFY(portal.publish());

    X11DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::isDarkChanged);
    if (dark != darkPalette) {
        QTRY_COMPARE(changed.size(), 1);
    } else {
        // Replies come back in order: once a later call to the portal has
        // returned, the answer has been taken in.
        const QDBusPendingCall ping = QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(portalService, portalPath, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s));
        QTRY_VERIFY(ping.isFinished());
        QVERIFY(!ping.isError());
        QCoreApplication::processEvents();
    }
    QCOMPARE(appearance.isDark(), dark);
    // The portal's answer outranks later palette changes.
    QGuiApplication::setPalette(paletteWithWindow(darkPalette ? QColor(0xF3F3F6) : QColor(0x131417)));
    QCOMPARE(appearance.isDark(), scheme == 0 ? !dark : dark);
}

void TestDesktopAppearance::portalChangesAreFollowed()
{
    QGuiApplication::setPalette(paletteWithWindow(QColor(0x131417)));
    FakePortalSettings portal;
    portal.colorScheme = 2;
    QVERIFY(portal.publish());
    X11DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::isDarkChanged);
    QTRY_VERIFY(!appearance.isDark());
    QCOMPARE(changed.size(), 1);

    portal.change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1);
    QTRY_VERIFY(appearance.isDark());
    QCOMPARE(changed.size(), 2);
    // Other settings are not the colour scheme.
    portal.change(u"org.freedesktop.appearance"_s, u"accent-color"_s, 2);
    portal.change(u"org.gnome.desktop.interface"_s, u"color-scheme"_s, 2);
    portal.change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
    QTRY_VERIFY(!appearance.isDark());
    QCOMPARE(changed.size(), 3);
}

void TestDesktopAppearance::changeBeforeTheFirstAnswerWins()
{
    QGuiApplication::setPalette(paletteWithWindow(QColor(0xF3F3F6)));
    FakePortalSettings portal;
    portal.holdCalls = true;
    QVERIFY(portal.publish());
    X11DesktopAppearance appearance;
    QTRY_COMPARE(portal.heldCalls.size(), 1);

    portal.change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1);
    QTRY_VERIFY(appearance.isDark());
    portal.answer(2);
    const QDBusPendingCall ping = QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(portalService, portalPath, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s));
    QTRY_VERIFY(ping.isFinished());
    QCoreApplication::processEvents();
    QVERIFY(appearance.isDark());
}

void TestDesktopAppearance::waylandFollowsThePortalToo()
{
    QGuiApplication::setPalette(paletteWithWindow(QColor(0xF3F3F6)));
    FakePortalSettings portal;
    portal.colorScheme = 1;
    QVERIFY(portal.publish());
    WaylandDesktopAppearance appearance;
    QTRY_VERIFY(appearance.isDark());
    QVERIFY(appearance.compositing());

    portal.change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
    QTRY_VERIFY(!appearance.isDark());
}

void TestDesktopAppearance::compositorSelectionOwnerIsFollowed()
{
    X11DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::compositingChanged);
    QVERIFY(!appearance.compositing());

    {
        RawClient compositor;
        xcb_connection_t *c = compositor.connection();
        const xcb_window_t window = compositor.createWindow(true, QRect(-10, -10, 1, 1));
        xcb_set_selection_owner(c, window, X11::atom(X11::connection(), "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        compositor.sync();
        QTRY_VERIFY(appearance.compositing());
        QCOMPARE(changed.size(), 1);
    }
    // The compositor went away with its connection.
    QTRY_VERIFY(!appearance.compositing());
    QCOMPARE(changed.size(), 2);
}

QTEST_MAIN(TestDesktopAppearance)
#include "tst_desktopappearance.moc"
