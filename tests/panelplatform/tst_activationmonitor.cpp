#include "PanelTestSupport.h"
#include "X11ActivationMonitor.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

std::optional<RunningApplication> activatedAt(const QSignalSpy &spy, qsizetype index)
{
    return spy.at(index).at(0).value<std::optional<RunningApplication>>();
}

// -1 for an activation reported without an application.
qint64 processAt(const QSignalSpy &spy, qsizetype index)
{
    return activatedAt(spy, index).value_or(RunningApplication { -1, 0, {} }).processId;
}

bool isManaged(xcb_window_t window)
{
    xcb_connection_t *c = X11::connection();
    return QTest::qWaitFor([&] { return X11::property(c, window, X11::atom(c, "WM_STATE"), XCB_ATOM_ANY).has_value(); }, 10000);
}

bool isFront(const RunningApplication &application)
{
    return QTest::qWaitFor(
        [&] {
            const std::optional<RunningApplication> front = X11Workspace().activeApplication();
            return front && front->windowId == application.windowId;
        },
        10000);
}

}

class TestActivationMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void otherWindowsAreReportedOnce();
    void windowsWithoutProcessAndNoWindow();

private:
    X11Workspace m_workspace;
};

void TestActivationMonitor::otherWindowsAreReportedOnce()
{
    TextWindow first(u"first"_s, QString());
    const std::optional<RunningApplication> a = waitUntilActive(first);
    QVERIFY(a);
    TextWindow second(u"second"_s, QString());
    const std::optional<RunningApplication> b = waitUntilActive(second);
    QVERIFY(b);

    X11ActivationMonitor monitor;
    QSignalSpy activated(&monitor, &ActivationMonitor::applicationActivated);
    QVERIFY(monitor.start());
    QVERIFY(monitor.start());
    // The monitor reads the active window when it hears of a change, so each
    // activation is awaited: a and back to b before it looks would be no change.
    m_workspace.activate(*a);
    QVERIFY(isFront(*a));
    QTRY_COMPARE(activated.size(), 1);
    m_workspace.activate(*a);
    m_workspace.activate(*b);
    QVERIFY(isFront(*b));
    QTRY_COMPARE(activated.size(), 2);
    QCOMPARE(processAt(activated, 0), first.processId());
    QCOMPARE(activatedAt(activated, 0).value_or(RunningApplication()).windowId, a->windowId);
    QCOMPARE(processAt(activated, 1), second.processId());
    QCOMPARE(activatedAt(activated, 1).value_or(RunningApplication()).windowClass, b->windowClass);

    // Nothing is seen while stopped; a new start begins from the window active then.
    monitor.stop();
    m_workspace.activate(*a);
    QVERIFY(isFront(*a));
    QVERIFY(monitor.start());
    m_workspace.activate(*a);
    m_workspace.activate(*b);
    QVERIFY(isFront(*b));
    QTRY_COMPARE(activated.size(), 3);
    QCOMPARE(processAt(activated, 2), second.processId());
    QTest::qWait(50);
    QCOMPARE(activated.size(), 3);
}

void TestActivationMonitor::windowsWithoutProcessAndNoWindow()
{
    TextWindow first(u"first"_s, QString());
    const std::optional<RunningApplication> a = waitUntilActive(first);
    QVERIFY(a);
    RawClient other;
    RunningApplication anonymous;
    anonymous.windowId = other.createWindow(false, QRect(100, 100, 200, 100));

    // The window manager may give the new window the focus as it maps it;
    // the monitor starts from a known active window.
    QVERIFY(isManaged(xcb_window_t(anonymous.windowId)));
    m_workspace.activate(*a);
    QVERIFY(isFront(*a));

    X11ActivationMonitor monitor;
    QSignalSpy activated(&monitor, &ActivationMonitor::applicationActivated);
    QVERIFY(monitor.start());
    m_workspace.activate(anonymous);
    QVERIFY(isFront(anonymous));
    QTRY_COMPARE(activated.size(), 1);
    QVERIFY(!activatedAt(activated, 0).has_value());

    // As when the active window goes away and none takes its place.
    xcb_connection_t *c = other.connection();
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
        X11::atom(X11::connection(), "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &none);
    other.sync();
    m_workspace.activate(*a);
    QVERIFY(isFront(*a));
    QTRY_COMPARE(activated.size(), 2);
    QCOMPARE(processAt(activated, 1), first.processId());
    QTest::qWait(50);
    QCOMPARE(activated.size(), 2);
}

QTEST_MAIN(TestActivationMonitor)
#include "tst_activationmonitor.moc"
