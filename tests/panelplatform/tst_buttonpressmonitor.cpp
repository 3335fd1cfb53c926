#include "PanelTestSupport.h"
#include "X11ButtonPressMonitor.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

bool xdotool(const QStringList &arguments)
{
    return runTool(u"xdotool"_s, arguments).exitCode == 0;
}

bool clickAt(QPoint position, int button = 1)
{
    return xdotool({ u"mousemove"_s, QString::number(position.x()), QString::number(position.y()), u"click"_s, QString::number(button) });
}

// A point inside the text field of an x11_text_window, in root coordinates.
QPoint insideField(const RunningApplication &window)
{
    xcb_connection_t *connection = X11::connection();
    const X11::Reply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window.windowId), X11::rootWindow(connection), 60, 30), nullptr));
    return translated ? QPoint(translated->dst_x, translated->dst_y) : QPoint();
}

QPoint positionAt(const QSignalSpy &spy, qsizetype index)
{
    return spy.at(index).at(0).toPoint();
}

}

class TestButtonPressMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void pressesAreReportedAndReachTheirWindow();
    void everyButtonButTheWheel_data();
    void everyButtonButTheWheel();
    void startingTwiceAndRestartingDoNotMultiply();
};

void TestButtonPressMonitor::cleanup()
{
    xdotool({ u"key"_s, u"Escape"_s });
}

void TestButtonPressMonitor::pressesAreReportedAndReachTheirWindow()
{
    TextWindow other(u"other"_s, u"hello world"_s);
    const std::optional<RunningApplication> window = waitUntilActive(other);
    QVERIFY(window);
    QCOMPARE(other.command("select 0 11"), QByteArray("ok"));
    QCOMPARE(other.state().value(u"selected"_s).toString(), u"hello world"_s);

    X11ButtonPressMonitor monitor;
    QSignalSpy pressed(&monitor, &ButtonPressMonitor::buttonPressed);
    QVERIFY(monitor.start());
    const QPoint target = insideField(*window);
    QVERIFY(clickAt(target));

    QTRY_COMPARE(pressed.size(), 1);
    QCOMPARE(positionAt(pressed, 0), target);
    // The click still reached the field: it dropped the selection.
    QTRY_COMPARE(other.state().value(u"selected"_s).toString(), QString());

    // Our own windows count too, wherever they are.
    KeyLogWindow panel;
    panel.show();
    QTRY_VERIFY(panel.isExposed());
    QVERIFY(clickAt(panel.geometry().center()));
    QTRY_COMPARE(pressed.size(), 2);
    QCOMPARE(positionAt(pressed, 1), panel.geometry().center());
}

void TestButtonPressMonitor::everyButtonButTheWheel_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("reported");
    QTest::newRow("middle") << 2 << true;
    // Right opens the field's menu, which grabs the pointer: presses are
    // still seen while another program grabs.
    QTest::newRow("right") << 3 << true;
    QTest::newRow("back") << 8 << true;
    QTest::newRow("wheel up") << 4 << false;
    QTest::newRow("wheel right") << 7 << false;
}

void TestButtonPressMonitor::everyButtonButTheWheel()
{
    QFETCH(int, button);
    QFETCH(bool, reported);
    TextWindow other(u"other"_s, u"text"_s);
    const std::optional<RunningApplication> window = waitUntilActive(other);
    QVERIFY(window);
    X11ButtonPressMonitor monitor;
    QSignalSpy pressed(&monitor, &ButtonPressMonitor::buttonPressed);
    QVERIFY(monitor.start());

    QVERIFY(clickAt(insideField(*window), button));
    QVERIFY(clickAt(insideField(*window) + QPoint(5, 0), button));
    // A left press after them: once it is in, the ones before would be too.
    QVERIFY(clickAt(QPoint(3, 3)));
    QTRY_COMPARE(pressed.size(), reported ? 3 : 1);
    QTest::qWait(50);
    QCOMPARE(pressed.size(), reported ? 3 : 1);
    QCOMPARE(positionAt(pressed, pressed.size() - 1), QPoint(3, 3));
}

void TestButtonPressMonitor::startingTwiceAndRestartingDoNotMultiply()
{
    X11ButtonPressMonitor monitor;
    X11ButtonPressMonitor witness;
    QSignalSpy pressed(&monitor, &ButtonPressMonitor::buttonPressed);
    QSignalSpy witnessed(&witness, &ButtonPressMonitor::buttonPressed);
    QVERIFY(witness.start());
    const QPoint spot(20, 300);

    QVERIFY(monitor.start());
    QVERIFY(monitor.start());
    QVERIFY(clickAt(spot));
    QTRY_COMPARE(witnessed.size(), 1);
    QTRY_COMPARE(pressed.size(), 1);

    monitor.stop();
    monitor.stop();
    QVERIFY(clickAt(spot));
    QTRY_COMPARE(witnessed.size(), 2);
    QTest::qWait(50);
    QCOMPARE(pressed.size(), 1);

    QVERIFY(monitor.start());
    QVERIFY(clickAt(spot));
    QTRY_COMPARE(witnessed.size(), 3);
    QTRY_COMPARE(pressed.size(), 2);
    QTest::qWait(50);
    QCOMPARE(pressed.size(), 2);
}

QTEST_MAIN(TestButtonPressMonitor)
#include "tst_buttonpressmonitor.moc"
