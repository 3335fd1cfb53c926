// Figures for the tray icon and its popover, on the X server of the test
// session with its tray:
// - start-up: from starting the program to its icon sitting in the tray,
//   the resident tralvento against a minimal Qt Quick tray program, runs
//   alternating, medians;
// - a click on the tray icon (through XTEST) to the popover's first frame on
//   screen, median over the openings after the first, and the first alone.
#include "AppFixture.h"
#include "PopoverWindow.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The three programs are compared at start-up. The paths are fixed when this program is built.
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString desktopProgram = QStringLiteral(DESKTOP_BINARY);
const QString minimalTray = QStringLiteral(MINIMAL_TRAY_BINARY);
// Twelve rounds of three programs each make 36 starts.
constexpr int startRuns = 12;
// The first opening is reported on its own. The other 20 give the median.
constexpr int openings = 21;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class X11
{
public:
    // Connects to the display named by DISPLAY. It takes the first screen's root and interns the
    // _NET_WM_PID atom once for `ownedBy`.
    X11()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
    }
    ~X11() { xcb_disconnect(m_connection); }

    bool usable() const { return !xcb_connection_has_error(m_connection); }

    // A mapped window of process `pid` inside another window (a tray), not
    // at the top level.
    bool embeddedWindowOf(qint64 pid) { return find(m_root, pid, 0); }

    // Moves the pointer to an absolute position on the root window, then presses and releases
    // button 1. The flush sends the requests without waiting for replies.
    void click(QPoint at)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, qint16(at.x()), qint16(at.y()), 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        // With only_if_exists 0, the atom is created if it is missing. A failed request gives
        // XCB_NONE.
        xcb_intern_atom_reply_t *reply
            = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    // Each level costs one round trip to the server. The walk stops at the first match, and it
    // goes no deeper than depth 6.
    bool find(xcb_window_t window, qint64 pid, int depth)
    {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree) {
            return false;
        }
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            if (depth > 0 && ownedBy(children[i], pid) && viewable(children[i])) {
                found = true;
            } else if (depth < 6) {
                found = find(children[i], pid, depth + 1);
            }
        }
        free(tree);
        return found;
    }

    bool ownedBy(xcb_window_t window, qint64 pid)
    {
        xcb_get_property_reply_t *reply
            = xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // Reads one 32-bit CARDINAL. The property must be exactly 4 bytes long and equal the
        // process id.
        const bool owned = reply && xcb_get_property_value_length(reply) == 4
            && *static_cast<const quint32 *>(xcb_get_property_value(reply)) == quint32(pid);
        free(reply);
        return owned;
    }

    bool viewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *reply
            = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        // VIEWABLE means the window and all its ancestors are mapped.
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

// Milliseconds from starting `program` to its icon in the tray.
std::optional<double> startToTrayIcon(X11 &x11, const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    // The timer starts before the process, so process creation counts toward the time.
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted(5000)) {
        return std::nullopt;
    }
    std::optional<double> elapsed;
    // Polls every half millisecond for up to 10 s. If the icon never appears, the result stays
    // empty.
    while (timer.elapsed() < 10000) {
        if (x11.embeddedWindowOf(process.processId())) {
            elapsed = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    // Asks the program to end, and kills it if it has not ended within 10 s.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return elapsed;
}

bool benchStartUp(X11 &x11)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The programs get an empty configuration and data folder of their own, kept apart from the
    // user's.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    {
        // Written before any start, so each program reads a settings file that already has
        // `hasLaunchedBefore` set.
        QSettings settings(home.filePath(QStringLiteral("config/Tralvento/Tralvento.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("hasLaunchedBefore"), true);
    }

    // The programs take turns, each round starting with the next one, so
    // that neither the machine's drift nor the tray's tidying up after the
    // program before weighs on one of them alone.
    const QString programs[] = { tralvento, desktopProgram, minimalTray };
    std::vector<double> times[3];
    for (int run = 0; run < startRuns; ++run) {
        for (int turn = 0; turn < 3; ++turn) {
            // Round 0 runs programs 0, 1, 2, round 1 runs 1, 2, 0, and so on. Each program's times
            // go into its own list, whatever its turn.
            const int which = (run + turn) % 3;
            const std::optional<double> elapsed = startToTrayIcon(x11, programs[which], environment);
            if (!elapsed) {
                std::printf("Start-up to tray icon: the icon did not appear in the tray (run %d)\n", run + 1);
                // One missing icon ends the whole start-up bench.
                return false;
            }
            times[which].push_back(*elapsed);
        }
    }
    const std::vector<double> &launched = times[0];
    const std::vector<double> &direct = times[1];
    const double baseline = median(times[2]);
    std::printf("Start-up to tray icon shown (median of %d): minimal Qt Quick tray program %.1f ms; `tralvento` %.1f ms: %.2fx; "
                "tralvento-desktop without the launcher %.1f ms: %.2fx\n",
        startRuns, baseline, median(launched), median(launched) / baseline, median(direct), median(direct) / baseline);
    return true;
}

bool benchTrayClick(X11 &x11)
{
    AppFixture fixture;
    AppState &app = fixture.makeApp();
    // The popover and tray icon are built in this process, so the embedded window sought below
    // belongs to this process's id.
    PopoverWindow popover(app, fixture.views(), *app.popoverModel());
    TrayIcon tray;
    tray.attach(app, popover);
    tray.show();
    QElapsedTimer waited;
    waited.start();
    // Waits up to 5 s for the icon to be embedded, then 100 ms more before reading its geometry.
    while (!x11.embeddedWindowOf(QCoreApplication::applicationPid()) && waited.elapsed() < 5000) {
        QTest::qWait(20);
    }
    QTest::qWait(100);
    const QRect icon = tray.systemTrayIcon()->geometry();
    // An empty rectangle, or one at the origin, is taken to mean the icon has no place on screen
    // yet.
    if (icon.isEmpty() || icon.topLeft().isNull()) {
        std::printf("Tray click to popover drawn: the tray icon reports no place on screen\n");
        return false;
    }

    QElapsedTimer timer;
    std::optional<double> drawn;
    // Records the time since the click at the popover's first drawn frame. The loop below waits
    // for this.
    QObject::connect(&popover, &PopoverWindow::openedFrameDrawn, [&] { drawn = double(timer.nsecsElapsed()) / 1e6; });
    std::vector<double> times;
    double first = 0;
    for (int opening = 0; opening < openings; ++opening) {
        drawn.reset();
        timer.start();
        x11.click(icon.center());
        while (!drawn && timer.elapsed() < 5000) {
            // Runs events in slices of at most 5 ms until the frame is drawn or 5 s have passed.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        if (!drawn) {
            std::printf("Tray click to popover drawn: no popover after a click (opening %d)\n", opening + 1);
            return false;
        }
        if (opening == 0) {
            first = *drawn;
        } else {
            times.push_back(*drawn);
        }
        // Dismisses the popover and waits 150 ms before the next click.
        popover.dismiss();
        QTest::qWait(150);
    }
    std::printf("Tray click to popover drawn: median %.1f ms over %d openings after the first; first opening %.1f ms\n", median(times),
        openings - 1, first);
    return true;
}

}

int main(int argc, char *argv[])
{
    // Without a display, the bench prints why and exits with status 0, as a skip rather than a
    // failure.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_shell: needs an X11 display with a tray (run it inside scripts/test-session.sh)\n");
        return 0;
    }
    // The platform and the software graphics backend are set before the application and any window
    // exist, so they take effect.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    // Dismissing the popover must not end the application between openings.
    QApplication::setQuitOnLastWindowClosed(false);
    QStandardPaths::setTestModeEnabled(true);
    X11 x11;
    if (!x11.usable() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        std::printf("bench_shell: needs a tray on the display (trayer in the test session)\n");
        return 0;
    }
    // The click bench runs first. The exit status is 1 if either bench failed.
    const bool clicked = benchTrayClick(x11);
    const bool started = benchStartUp(x11);
    return clicked && started ? 0 : 1;
}
