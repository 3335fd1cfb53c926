/*
 * Qt Test cases that check X11Workspace against the live X server. One case compares what
 * activeApplication() reports for a freshly shown window with the window id from xdotool and the
 * class from xprop. The other has activate() switch the front window back and forth, once with an
 * intact record and once with a record whose window id was overwritten. Window managers act
 * asynchronously, so each check polls for up to ten seconds.
 */
#include "X11TestSupport.h"
#include "X11Workspace.h"

#include <QApplication>

using namespace Qt::StringLiterals;

class TestX11Workspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activeApplicationIsTheActiveWindowsProgram();
    void activationSwitchesBetweenWindows_data();
    void activationSwitchesBetweenWindows();
};

void TestX11Workspace::activeApplicationIsTheActiveWindowsProgram()
{
    X11Workspace workspace;
    TextWindow window(u"front"_s, u"text"_s);
    QVERIFY(window.isReady());
    // Polls until the workspace reports the new window's process, since the window manager
    // activates it some time after it is shown.
    QTRY_VERIFY_WITH_TIMEOUT(workspace.activeApplication() && workspace.activeApplication()->processId == window.processId(), 10000);

    const RunningApplication front = *workspace.activeApplication();
    const ToolResult active = runTool(u"xdotool"_s, { u"getactivewindow"_s });
    QCOMPARE(active.exitCode, 0);
    QCOMPARE(front.windowId, active.output.trimmed().toULongLong());
    // WM_CLASS = "instance", "class"
    const ToolResult wmClass = runTool(u"xprop"_s, { u"-id"_s, QString::number(front.windowId), u"WM_CLASS"_s });
    // For output ending in = "a", "b", splitting on quotes gives five parts (prefix, a, the
    // separator, b and an empty tail), so size() - 2 picks b, the class.
    const QList<QByteArray> quoted = wmClass.output.trimmed().split('"');
    QVERIFY(quoted.size() >= 4);
    QCOMPARE(front.windowClass, QString::fromLatin1(quoted.at(quoted.size() - 2)));
    QVERIFY(!front.windowClass.isEmpty());
}

void TestX11Workspace::activationSwitchesBetweenWindows_data()
{
    QTest::addColumn<bool>("windowStillThere");
    QTest::newRow("the noted window") << true;
    QTest::newRow("noted window gone, same process") << false;
}

void TestX11Workspace::activationSwitchesBetweenWindows()
{
    QFETCH(bool, windowStillThere);
    X11Workspace workspace;
    auto isFront = [&](const TextWindow &window) {
        const std::optional<RunningApplication> front = workspace.activeApplication();
        return front && front->processId == window.processId();
    };

    TextWindow first(u"first"_s, QString());
    QVERIFY(first.isReady());
    QTRY_VERIFY_WITH_TIMEOUT(isFront(first), 10000);
    RunningApplication firstApplication = *workspace.activeApplication();
    if (!windowStillThere) {
        // In this row the stored window id no longer names the first window, yet the test still
        // expects activate() to bring the first window's process to the front.
        firstApplication.windowId = 0x7fffff;
    }

    TextWindow second(u"second"_s, QString());
    QVERIFY(second.isReady());
    QTRY_VERIFY_WITH_TIMEOUT(isFront(second), 10000);
    const RunningApplication secondApplication = *workspace.activeApplication();

    workspace.activate(firstApplication);
    QTRY_VERIFY_WITH_TIMEOUT(isFront(first), 10000);
    // Besides the workspace's view, the window itself must report that it became active.
    QTRY_VERIFY(first.state().value(u"active"_s).toBool());

    workspace.activate(secondApplication);
    QTRY_VERIFY_WITH_TIMEOUT(isFront(second), 10000);
    QTRY_VERIFY(second.state().value(u"active"_s).toBool());
}

int main(int argc, char *argv[])
{
    // Set before QApplication is built, so Qt picks the xcb platform plugin.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11Workspace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11workspace.moc"
