// The tray icon, the popover, the settings window and the shortcut
// recorder of the real program, on a real X server with a window manager,
// a tray (trayer) and the accessibility bus, driven by xdotool and read back
// as a screen reader does.
#include "DrivenPrograms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using DrivenPrograms::focusedFieldText;
using DrivenPrograms::readProgram;

namespace {

// Paths are set at build time through macros, so the test runs the built program and its helper
// scripts.
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString textWindow = QStringLiteral(TEXT_WINDOW_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
const QString locator = QStringLiteral(LOCATOR_SCRIPT);
const QString pressScript = QStringLiteral(ATSPI_CLICK_SCRIPT);
const QString textsScript = QStringLiteral(ATSPI_TEXTS_SCRIPT);
// The session-bus name the resident holds; stopResident and the quit test wait until it is
// released.
const QString busName = u"org.tralvento.Tralvento"_s;
// What the settings hold after Ctrl+Shift+K is recorded; the conflict test starts from this value,
// which the previous test left behind.
const QByteArray recordedShortcut = QByteArrayLiteral("{\"keyCode\":40,\"modifiers\":768}");

// Blocks until the program exits and returns its exit code; QProcess::execute returns -2 when the
// program cannot start and -1 when it crashes.
int run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments);
}

// Runs the screen-reader script against the program; tests only check whether text occurs
// somewhere in its output.
QString spoken()
{
    return QString::fromUtf8(readProgram(u"/usr/bin/python3"_s, { screenReader, u"tralvento"_s }));
}

// The text of the program's focused text field; null when none has the focus.
QString focusedText()
{
    return focusedFieldText(textsScript, u"tralvento"_s);
}

// Does the press action of the program's push button `name`, as a screen
// reader or switch access does.
bool pressOverAccessibility(const QString &name)
{
    // The role suffix makes the script act on push buttons only; exit code 0 means the action was
    // done within the 5 s timeout.
    return run(u"/usr/bin/python3"_s, { pressScript, u"--timeout"_s, u"5"_s, u"tralvento"_s, name + u":push button"_s }) == 0;
}

// The centre of the first showing object a screen reader finds by `name`.
std::optional<QPoint> locate(const QString &name)
{
    // The script prints x, y, width and height; for "100 50 40 20" the centre is (120, 60) by
    // integer division. Any other count of numbers, including no output, gives nullopt.
    const QList<QByteArray> numbers = readProgram(u"/usr/bin/python3"_s, { locator, u"tralvento"_s, name }).simplified().split(' ');
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    return QPoint(numbers[0].toInt() + numbers[2].toInt() / 2, numbers[1].toInt() + numbers[3].toInt() / 2);
}

// The same, once it has stopped moving: a window that was just shown may
// still be placed by the window manager.
std::optional<QPoint> locateSettled(const QString &name)
{
    // Polls every 100 ms, at most 50 times, which is about 5 s. It returns only once two reads in
    // a row agree and are found; if the object never settles, or is never found, it returns
    // nullopt.
    std::optional<QPoint> before = locate(name);
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTest::qWait(100);
        const std::optional<QPoint> now = locate(name);
        if (now && now == before) {
            return now;
        }
        before = now;
    }
    return std::nullopt;
}

// Moves the pointer to absolute screen coordinates and clicks button 1; true when xdotool exits
// with 0.
bool click(QPoint at)
{
    return run(u"xdotool"_s, { u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s }) == 0;
}

struct Window
{
    // The window id exactly as xdotool prints it, for passing back to xdotool and xwininfo.
    QString id;
    // Stays invalid (-1 by -1) when the geometry output has no WIDTH or HEIGHT line.
    QSize size;
};

// The program's mapped windows, the tray icon among them.
QList<Window> programWindows(const QProcessEnvironment &environment = {})
{
    QList<Window> windows;
    // The anchored class-name pattern matches only the program's own windows, and only visible
    // ones are listed. The environment lets the same lookup run on the second X server.
    const QByteArray ids = readProgram(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"^tralvento$"_s }, environment);
    for (const QByteArray &id : ids.split('\n')) {
        if (id.trimmed().isEmpty()) {
            continue;
        }
        // The shell form prints KEY=value lines, which are parsed for WIDTH and HEIGHT only.
        const QByteArray shell = readProgram(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s, QString::fromLatin1(id) }, environment);
        QSize size;
        for (const QByteArray &line : shell.split('\n')) {
            if (line.startsWith("WIDTH=")) {
                size.setWidth(line.mid(6).toInt());
            } else if (line.startsWith("HEIGHT=")) {
                size.setHeight(line.mid(7).toInt());
            }
        }
        windows.append({ QString::fromLatin1(id.trimmed()), size });
    }
    return windows;
}

std::optional<QString> trayIconWindow(const QProcessEnvironment &environment = {})
{
    for (const Window &window : programWindows(environment)) {
        // The tray icon is picked by its small size: the first window whose width is in 1..48 and
        // whose height is at most 48. The 340- and 460-wide windows never match.
        if (window.size.width() > 0 && window.size.width() <= 48 && window.size.height() <= 48) {
            return window.id;
        }
    }
    return std::nullopt;
}

// Whether the icon sits in a tray: a tray that went away leaves it at the
// top level of the screen.
bool trayIconEmbedded(const QProcessEnvironment &environment)
{
    const std::optional<QString> icon = trayIconWindow(environment);
    if (!icon) {
        return false;
    }
    // xwininfo names the parent window; an icon a tray has embedded has a parent other than the
    // root.
    const QByteArray info = readProgram(u"xwininfo"_s, { u"-children"_s, u"-id"_s, *icon }, environment);
    for (const QByteArray &line : info.split('\n')) {
        if (line.trimmed().startsWith("Parent window id:")) {
            return !line.contains("(the root window)");
        }
    }
    // No parent line in the output counts as not embedded.
    return false;
}

std::optional<QString> windowNamed(const QString &pattern)
{
    // Searches the default DISPLAY only, and returns the first id when several windows match.
    const QByteArray ids = readProgram(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern }).trimmed();
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromLatin1(ids.split('\n').first());
}

std::optional<QString> popoverWindow()
{
    for (const Window &window : programWindows()) {
        // The popover is told apart from the program's other windows by its width alone.
        if (window.size.width() == 340) {
            return window.id;
        }
    }
    return std::nullopt;
}

bool panelMapped()
{
    for (const Window &window : programWindows()) {
        // The translation panel is recognised by its width alone, like the popover.
        if (window.size.width() == 460) {
            return true;
        }
    }
    return false;
}

QString activeWindow()
{
    // Same id format as the search results, so the two can be compared directly; empty when no
    // window is active.
    return QString::fromLatin1(readProgram(u"xdotool"_s, { u"getactivewindow"_s }).trimmed());
}

// Another X client holding a key combination on the root window, with every
// lock variant, as a desktop's own shortcut would.
class OtherClient
{
public:
    // Opens its own connection to the default DISPLAY, so its grabs compete with the program's.
    OtherClient() { m_connection = xcb_connect(nullptr, nullptr); }
    ~OtherClient() { xcb_disconnect(m_connection); }

    bool grab(xcb_keycode_t keycode, quint16 modifiers)
    {
        // Grabs go on the root window of the first screen, where a desktop's global shortcuts
        // would sit.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const quint16 lock = XCB_MOD_MASK_LOCK;
        const quint16 numLock = XCB_MOD_MASK_2;
        // One grab for each lock combination, so the key is held whatever the state of Caps Lock
        // and Num Lock.
        for (const quint16 locks : { quint16(0), lock, numLock, quint16(lock | numLock) }) {
            const xcb_void_cookie_t cookie
                = xcb_grab_key_checked(m_connection, 0, root, modifiers | locks, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server's answer, so a combination that is already
            // grabbed shows up here as an error. The function returns false at the first refused
            // variant, and variants grabbed before it stay held until ungrabAll.
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                free(error);
                return false;
            }
        }
        return true;
    }

    void ungrabAll()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // The ungrab is unchecked and only queued, so the flush is what sends it before the
        // program tries to register again.
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
};

}

// Qt Test runs the private slots in declaration order, and the tests depend on it. The first test
// leaves m_resident running for the others, the quit test starts a new one, and the conflict test
// needs the shortcut the recording test stored.
class TestTrayEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void firstLaunchOpensTheSettingsOnce();
    void reopeningShowsTheSameSettingsWindow();
    void trayClickOpensThePopoverAndTranslates();
    void popoverIconButtonsPressOverAccessibility();
    void quittingFromTheMenuWhileAnAnswerStreams();
    void recordedShortcutOpensThePanelAndTheOldOneNoLonger();
    void combinationHeldByAnotherClientShowsTheConflict();
    void trayThatComesLateAndGoesAndReturns();

private:
    // Starts the program with the given environment and keeps ownership in m_processes; whether it
    // really started is not checked here.
    QProcess *startResident(const QProcessEnvironment &environment);
    // The exit code is not looked at after the translation panel was shown:
    // it leaks scene graph memory at exit, which a sanitizer build reports.
    void stopResident(bool checkExitCode = true);
    // Rewrites the settings file from scratch so a test does not inherit an earlier test's
    // shortcut or first-launch flag.
    void writeSettings(bool launchedBefore);
    // Lies under the XDG_CONFIG_HOME given to the resident, so this is the file the program reads
    // and writes.
    QString settingsPath() const { return m_home.filePath(u"config/Tralvento/Tralvento.conf"_s); }
    // Found by exact window title on the default DISPLAY.
    bool settingsMapped() const { return windowNamed(u"^Tralvento Settings$"_s).has_value(); }
    void openPopover();

    // Temporary home for config and data, removed when the test object is destroyed.
    QTemporaryDir m_home;
    // The port the streaming server printed; writeSettings builds the endpoint URL from it.
    QString m_port;
    QProcessEnvironment m_environment;
    // The resident under test; not owned, since m_processes holds it. It is null while no resident
    // should be running.
    QProcess *m_resident = nullptr;
    // Owns every started process so that cleanupTestCase can stop whatever is still running.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestTrayEndToEnd::initTestCase()
{
    // Both the X display and the session bus are needed; without them the whole test case is
    // skipped rather than failed.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected()) {
        QSKIP("needs the X11 test session");
    }
    QElapsedTimer waited;
    waited.start();
    // Waits up to 5 s for the session's tray to map, since it may still be starting.
    while (readProgram(u"xdotool"_s, { u"search"_s, u"--classname"_s, u"trayer"_s }).isEmpty()) {
        if (waited.elapsed() > 5000) {
            QSKIP("needs a tray (trayer) in the test session");
        }
        QTest::qWait(100);
    }
    QVERIFY(m_home.isValid());

    // The server prints its port as the first line of stdout and streams the given words as its
    // answer.
    auto server = std::make_unique<QProcess>();
    // Slow enough that an answer is still streaming when the program quits.
    server->start(sseServer, { u"--delay"_s, u"400"_s, u"Just "_s, u"say "_s, u"it."_s });
    QVERIFY(server->waitForStarted());
    QVERIFY(server->waitForReadyRead(5000));
    m_port = QString::fromLatin1(server->readLine().trimmed());
    QVERIFY(!m_port.isEmpty());
    m_processes.push_back(std::move(server));

    // Only the XDG config and data dirs are redirected, so the resident uses the temporary home
    // and nothing else changes.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    m_environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
}

void TestTrayEndToEnd::cleanupTestCase()
{
    // Residents first, so that they give the bus name back.
    for (const auto &process : m_processes) {
        // Terminating the residents first gives them up to 10 s to exit cleanly before the
        // remaining processes are killed.
        if (process->state() != QProcess::NotRunning && process->program() == tralvento) {
            process->terminate();
            process->waitForFinished(10000);
        }
    }
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void TestTrayEndToEnd::cleanup()
{
    // Releases every key the tests press, so no key stays down into the next test.
    run(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"shift"_s, u"t"_s, u"k"_s, u"Return"_s, u"Escape"_s });
}

void TestTrayEndToEnd::writeSettings(bool launchedBefore)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // clear drops earlier values, including the shortcut and the first-launch flag.
    settings.clear();
    settings.setValue(u"provider"_s, u"openAICompatible"_s);
    settings.setValue(u"endpointURL"_s, u"http://127.0.0.1:%1/v1"_s.arg(m_port));
    settings.setValue(u"endpointModel"_s, u"test-model"_s);
    // When launchedBefore is false the key is left absent rather than set to false, so the program
    // takes its first-launch path.
    if (launchedBefore) {
        settings.setValue(u"hasLaunchedBefore"_s, true);
    }
}

QProcess *TestTrayEndToEnd::startResident(const QProcessEnvironment &environment)
{
    auto resident = std::make_unique<QProcess>();
    resident->setProcessEnvironment(environment);
    resident->start(tralvento, {});
    // The result is not checked; callers find out through the bus name or the program's windows.
    resident->waitForStarted(5000);
    m_processes.push_back(std::move(resident));
    return m_processes.back().get();
}

void TestTrayEndToEnd::stopResident(bool checkExitCode)
{
    if (m_resident && m_resident->state() == QProcess::Running) {
        m_resident->terminate();
        // Inside this helper a failed QVERIFY returns only from the helper, not from the calling
        // test.
        QVERIFY(m_resident->waitForFinished(10000));
        QCOMPARE(m_resident->exitStatus(), QProcess::NormalExit);
        if (checkExitCode) {
            // On failure the message is the last 2000 bytes of the resident's stderr.
            QVERIFY2(m_resident->exitCode() == 0, m_resident->readAllStandardError().right(2000).constData());
        }
    }
    m_resident = nullptr;
    // A stopped resident must release the bus name before a new one can claim it; QTRY polls with
    // its default timeout.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));
}

void TestTrayEndToEnd::openPopover()
{
    const std::optional<QString> icon = trayIconWindow();
    QVERIFY(icon);
    // A window closed just before (the settings, the popover itself) makes
    // the window manager hand the focus on; under load that can come after
    // the popover opened and take the focus from it. A user's click comes
    // later than that.
    QTest::qWait(300);
    // The click lands 8 pixels in from the icon window's corner, so it works wherever the tray
    // placed the icon.
    QCOMPARE(run(u"xdotool"_s, { u"mousemove"_s, u"--window"_s, *icon, u"8"_s, u"8"_s, u"click"_s, u"1"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(popoverWindow().has_value(), 5000);
}

void TestTrayEndToEnd::firstLaunchOpensTheSettingsOnce()
{
    writeSettings(false);
    // This first resident should open the settings on its own, because the settings carry no
    // first-launch flag.
    QProcess *first = startResident(m_environment);
    QTRY_VERIFY_WITH_TIMEOUT(settingsMapped(), 10000);
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));
    // The flag is written while the first resident still runs, so the second start below finds it.
    QCOMPARE(QSettings(settingsPath(), QSettings::IniFormat).value(u"hasLaunchedBefore"_s).toBool(), true);
    m_resident = first;
    stopResident();

    m_resident = startResident(m_environment);
    QTRY_VERIFY_WITH_TIMEOUT(trayIconWindow().has_value(), 10000);
    // Gives the settings a second to appear, so their absence really means the second start did
    // not open them.
    QTest::qWait(1000);
    QVERIFY(!settingsMapped());
}

void TestTrayEndToEnd::reopeningShowsTheSameSettingsWindow()
{
    QVERIFY(m_resident);
    // A second start while the resident runs exits with 0 and makes the resident show its
    // settings.
    QCOMPARE(run(tralvento, {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settingsMapped(), 5000);
    const QString window = *windowNamed(u"^Tralvento Settings$"_s);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 5000);
    // Checks through the screen reader's output that the shown window is the settings.
    QVERIFY2(spoken().contains(u"Translate selection"_s), qPrintable(spoken()));

    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"alt+F4"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!settingsMapped(), 5000);
    QCOMPARE(m_resident->state(), QProcess::Running);

    QCOMPARE(run(tralvento, {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settingsMapped(), 5000);
    // The same X window id after alt+F4 means closing hid the window rather than destroying it.
    QCOMPARE(*windowNamed(u"^Tralvento Settings$"_s), window);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"alt+F4"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!settingsMapped(), 5000);
}

void TestTrayEndToEnd::trayClickOpensThePopoverAndTranslates()
{
    QVERIFY(m_resident);
    openPopover();
    const QString popover = *popoverWindow();
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), popover, 5000);
    QVERIFY2(spoken().contains(u"Paste some corporate speak…"_s), qPrintable(spoken()));

    // The typed text goes to the popover's field, which has the focus; Return sends it to the
    // local streaming server.
    QCOMPARE(run(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"10"_s, u"We need to leverage our synergies"_s }), 0);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Return"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 10000);
    QVERIFY(spoken().contains(u"Copy"_s));

    // Escape closes it; the text stays for the next opening.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!popoverWindow().has_value(), 3000);
    openPopover();
    // The answer from before is still there after reopening, so the popover's content outlives its
    // closing.
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 3000);

    // A second click on the icon closes it.
    const std::optional<QString> icon = trayIconWindow();
    QVERIFY(icon);
    QCOMPARE(run(u"xdotool"_s, { u"mousemove"_s, u"--window"_s, *icon, u"8"_s, u"8"_s, u"click"_s, u"1"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!popoverWindow().has_value(), 3000);
}

void TestTrayEndToEnd::popoverIconButtonsPressOverAccessibility()
{
    QVERIFY(m_resident);
    const QByteArray copied = "Let us touch base";
    auto owner = std::make_unique<QProcess>();
    // xclip stays to serve the text until another program takes the clipboard.
    owner->start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s });
    QVERIFY(owner->waitForStarted());
    owner->write(copied);
    owner->closeWriteChannel();
    m_processes.push_back(std::move(owner));
    // Waits until the clipboard really serves the text, before the paste button depends on it.
    QTRY_COMPARE(readProgram(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }), copied);

    openPopover();
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), *popoverWindow(), 5000);
    // Removes the text a previous test left in the popover before typing.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"ctrl+a"_s, u"BackSpace"_s }), 0);
    QCOMPARE(run(u"xdotool"_s, { u"type"_s, u"Circle back"_s }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(focusedText(), u"Circle back"_s, 5000);

    QVERIFY(pressOverAccessibility(u"clear"_s));
    // Emptied, with the editor still the field that has the focus.
    QTRY_VERIFY_WITH_TIMEOUT(focusedText().isEmpty() && !focusedText().isNull(), 5000);
    // Paste shows once the editor is empty; it pastes and translates.
    QVERIFY(pressOverAccessibility(u"paste"_s));
    QTRY_COMPARE_WITH_TIMEOUT(focusedText(), QString::fromUtf8(copied), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Just say it."_s), 10000);

    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!popoverWindow().has_value(), 3000);
}

void TestTrayEndToEnd::recordedShortcutOpensThePanelAndTheOldOneNoLonger()
{
    QVERIFY(m_resident);
    QCOMPARE(run(tralvento, {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settingsMapped(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), *windowNamed(u"^Tralvento Settings$"_s), 5000);

    std::optional<QPoint> recorder;
    // The recorder button is found by its spoken label, which shows the current shortcut.
    QTRY_VERIFY_WITH_TIMEOUT((recorder = locateSettled(u"Ctrl Alt T"_s)).has_value(), 5000);
    QVERIFY(click(*recorder));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Press keys…"_s), 5000);
    // While recording, this press becomes the new shortcut, which is then written to the settings
    // file.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"ctrl+shift+k"_s }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        QSettings(settingsPath(), QSettings::IniFormat).value(u"translateShortcut"_s).toByteArray(), recordedShortcut, 5000);
    // The button's label follows the new shortcut.
    QTRY_VERIFY_WITH_TIMEOUT(locate(u"Ctrl Shift K"_s).has_value(), 5000);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"alt+F4"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!settingsMapped(), 5000);

    auto window = std::make_unique<QProcess>();
    // A helper window titled Source, holding the given text; it prints ready on stdout once it is
    // set up.
    window->start(textWindow, { u"Source"_s, u"Please action this"_s, u"7"_s, u"11"_s });
    QVERIFY(window->waitForStarted());
    m_processes.push_back(std::move(window));
    // The window manager keeps a new window from taking the focus right
    // after other input; the user clicks it.
    QTRY_VERIFY_WITH_TIMEOUT(windowNamed(u"^Source$"_s).has_value(), 5000);
    QCOMPARE(run(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *windowNamed(u"^Source$"_s) }), 0);
    QProcess *source = m_processes.back().get();
    // stdout may arrive in pieces, so the output is collected until ready appears; on failure the
    // message shows it together with the active window.
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += source->readAllStandardOutput()).contains("ready"),
        qPrintable(u"said '%1', state %2, active '%3'"_s.arg(QString::fromUtf8(said))
                       .arg(source->state())
                       .arg(QString::fromUtf8(readProgram(u"xdotool"_s, { u"getactivewindow"_s, u"getwindowname"_s })))),
        5000);

    // --clearmodifiers keeps modifiers that are still held from changing the combination sent.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"--clearmodifiers"_s, u"ctrl+shift+k"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(panelMapped(), 5000);
    // The panel speaks the text the helper window selected, in quotes.
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"“action this”"_s), 5000);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!panelMapped(), 3000);

    // The old shortcut must do nothing now; the panel is checked every 100 ms for 1.5 s.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"--clearmodifiers"_s, u"ctrl+alt+t"_s }), 0);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1500) {
        QVERIFY(!panelMapped());
        QTest::qWait(100);
    }
}

void TestTrayEndToEnd::combinationHeldByAnotherClientShowsTheConflict()
{
    QVERIFY(m_resident);
    // Starts from the shortcut the previous test recorded and left in the settings.
    QCOMPARE(QSettings(settingsPath(), QSettings::IniFormat).value(u"translateShortcut"_s).toByteArray(), recordedShortcut);
    QCOMPARE(run(tralvento, {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settingsMapped(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), *windowNamed(u"^Tralvento Settings$"_s), 5000);

    // While the recorder waits, our grab is gone, and another client takes
    // the combination; cancelling registers ours again, which is refused.
    std::optional<QPoint> recorder;
    QTRY_VERIFY_WITH_TIMEOUT((recorder = locateSettled(u"Ctrl Shift K"_s)).has_value(), 5000);
    QVERIFY(click(*recorder));
    QTRY_VERIFY2_WITH_TIMEOUT(spoken().contains(u"Press keys…"_s),
        qPrintable(spoken() + u"\nactive: "_s + activeWindow() + u" at "_s + QString::number(recorder->x()) + u","_s
            + QString::number(recorder->y())),
        5000);
    // The grab comes after recording starts, while the program holds no grab of its own; before
    // that it would collide with the program's own grab.
    OtherClient other;
    // K is X11 key code 45 on the test server's layout.
    QVERIFY(other.grab(45, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    // Escape cancels, and the program's attempt to register the old combination again is refused.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    const QString conflict = u"Another program uses this shortcut. Click to choose another."_s;
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(conflict), 5000);
    QVERIFY(spoken().contains(u"Ctrl"_s));
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"alt+F4"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!settingsMapped(), 5000);

    openPopover();
    // The popover shows the conflict instead of its usual hint.
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"The shortcut is taken by another program."_s), 5000);
    QVERIFY(!spoken().contains(u"Select text in any app and press"_s));
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!popoverWindow().has_value(), 3000);

    // Once the other client lets go, recording and cancelling gets it back.
    other.ungrabAll();
    QCOMPARE(run(tralvento, {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settingsMapped(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), *windowNamed(u"^Tralvento Settings$"_s), 5000);
    QTRY_VERIFY_WITH_TIMEOUT((recorder = locateSettled(u"Ctrl Shift K"_s)).has_value(), 5000);
    QVERIFY(click(*recorder));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Press keys…"_s), 5000);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Escape"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!spoken().contains(u"Press keys…"_s), 5000);
    QVERIFY(!spoken().contains(conflict));
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"alt+F4"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!settingsMapped(), 5000);
}

void TestTrayEndToEnd::quittingFromTheMenuWhileAnAnswerStreams()
{
    QVERIFY(m_resident);
    openPopover();
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), *popoverWindow(), 5000);
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"ctrl+a"_s, u"BackSpace"_s }), 0);
    QCOMPARE(run(u"xdotool"_s, { u"type"_s, u"Circle back"_s }), 0);
    // Return starts a translation; the server's 400 ms delay keeps the answer streaming while the
    // menu is used.
    QCOMPARE(run(u"xdotool"_s, { u"key"_s, u"Return"_s }), 0);

    std::optional<QPoint> gear;
    QTRY_VERIFY_WITH_TIMEOUT((gear = locateSettled(u"Settings and quit"_s)).has_value(), 5000);
    QVERIFY(click(*gear));
    std::optional<QPoint> quit;
    // The Quit entry appears only after the gear menu opens, so it is located afterwards; a plain
    // locate is used here, not the settled one.
    QTRY_VERIFY_WITH_TIMEOUT((quit = locate(u"Quit Tralvento"_s)).has_value(), 5000);
    QVERIFY(click(*quit));
    // Quitting mid-stream must still end normally with exit code 0.
    QVERIFY(m_resident->waitForFinished(10000));
    QCOMPARE(m_resident->exitStatus(), QProcess::NormalExit);
    QVERIFY2(m_resident->exitCode() == 0, m_resident->readAllStandardError().right(2000).constData());
    m_resident = nullptr;
    // The bus name must be released before the next resident can claim it.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(busName));

    // A new start for what follows.
    m_resident = startResident(m_environment);
    QTRY_VERIFY_WITH_TIMEOUT(trayIconWindow().has_value(), 10000);
}

// On an X server of its own: no tray when the program starts, then one, then
// that tray goes away and another comes.
void TestTrayEndToEnd::trayThatComesLateAndGoesAndReturns()
{
    // The exit code is not checked, since earlier tests showed the translation panel.
    stopResident(false);

    auto xvfb = std::make_unique<QProcess>();
    QProcess *server = xvfb.get();
    m_processes.push_back(std::move(xvfb));
    // -displayfd 1 makes Xvfb write its display number to stdout; exec lets sh be replaced by
    // Xvfb, so terminate reaches the server itself.
    server->start(u"sh"_s, { u"-c"_s, u"exec Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null"_s });
    QVERIFY(server->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server->canReadLine(), 5000);
    const QString display = u":"_s + QString::fromLatin1(server->readLine().trimmed());

    QProcessEnvironment environment = m_environment;
    // Only DISPLAY changes; the resident still uses the temporary home and the same session bus.
    environment.insert(u"DISPLAY"_s, display);
    QProcess *resident = startResident(environment);
    QByteArray errors;
    // The bus name shows the resident is up; its stderr must then say that no tray was found.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(busName), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        (errors += resident->readAllStandardError()).contains("the tray icon is not shown"), errors.constData(), 5000);
    QVERIFY(!trayIconEmbedded(environment));

    const QStringList trayerArguments { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s, u"--height"_s,
        u"24"_s };
    // Two rounds: each time a tray arrives the icon must embed in it, and each time the tray is
    // killed the icon must return to the top level while the resident keeps running.
    for (int round = 0; round < 2; ++round) {
        auto trayer = std::make_unique<QProcess>();
        trayer->setProcessEnvironment(environment);
        trayer->start(u"trayer"_s, trayerArguments);
        QVERIFY(trayer->waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(trayIconEmbedded(environment),
            qPrintable(QString::number(programWindows(environment).size()) + u" windows; trayer: "_s
                + QString::fromLocal8Bit(trayer->readAllStandardError())),
            10000);
        trayer->kill();
        QVERIFY(trayer->waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!trayIconEmbedded(environment), 5000);
        QCOMPARE(resident->state(), QProcess::Running);
    }

    // This resident is not m_resident, so it is stopped here with its exit code checked, and then
    // the extra X server is stopped.
    resident->terminate();
    QVERIFY(resident->waitForFinished(10000));
    QCOMPARE(resident->exitCode(), 0);
    server->terminate();
    server->waitForFinished(5000);
}

// No GUI is needed in the test process itself; it only needs an event loop for the QTRY waits, the
// processes and D-Bus.
QTEST_GUILESS_MAIN(TestTrayEndToEnd)
#include "tst_traye2e.moc"
