// The resident program's tray icon, popover and settings window on Wayland,
// inside a lane (scripts/wayland-session.sh kde|gnome) with a tray of our own
// on the session bus, started after the program: the icon registers as a
// StatusNotifierItem, a click on it opens the popover with the focus, its
// menu opens the settings, and a second start gives the settings window the focus.
#include "DrivenPrograms.h"
#include "Lane.h"
#include "LaneResident.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
const QString popoverWindow = u"Tralvento"_s;
const QString settingsWindow = u"Tralvento Settings"_s;

QString helper(const QString &name)
{
    return helpers + u'/' + name;
}

QString spoken()
{
    return QString::fromUtf8(readProgram(python, { screenReader, u"tralvento"_s }));
}

// The program's showing windows: its name, and whether it is the active one.
QList<std::pair<QString, bool>> windows()
{
    QList<std::pair<QString, bool>> found;
    const QByteArrayList lines = readProgram(python, { helper(u"atspi-windows.py"_s), u"tralvento"_s }).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0) {
            found.append({ QString::fromUtf8(line.mid(tab + 1)), line.left(tab) == "active" });
        }
    }
    return found;
}

bool isActive(const QString &window)
{
    return windows().contains(std::pair(window, true));
}

qsizetype showing(const QString &window)
{
    const QList<std::pair<QString, bool>> shown = windows();
    return shown.count(std::pair(window, true)) + shown.count(std::pair(window, false));
}

// The text of the program's focused text field; null when none has the focus.
QString focusedText()
{
    return focusedFieldText(helper(u"atspi-texts.py"_s), u"tralvento"_s);
}

}

class TestWaylandShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void trayClickOpensThePopoverWithTheFocus();
    void popoverPastesTheClipboard();
    void trayMenuOpensTheSettings();
    void secondStartFocusesTheSettings();
    void trayGoneClosesThePopoverAndComesBack();
    void popoverIconButtonsPressOverTheAccessibilityBus();
    void popoverCardFollowsThePortalScheme();

private:
    QProcess *startWatcher();
    bool waitForItem(QProcess *watcher);
    // A window that has the focus, as the desktop's panel or a launcher
    // does when clicked, and its XDG activation token.
    std::optional<QByteArray> launcherToken();
    bool clickIcon();
    bool inject(const QStringList &actions);
    // Puts `text` on the clipboard; called while nothing of ours is open:
    // without data-control wl-copy takes the keyboard for a moment.
    static bool copyText(const QString &text);
    QProcess *startField();

    QString m_lane;
    LaneResident m_residentRun;
    QProcess *m_resident = nullptr;
    QProcess *m_watcher = nullptr;
    QString m_itemService;
    QString m_itemPath;
    std::vector<std::unique_ptr<QProcess>> m_keep;
    ChildPrograms m_children;
};

void TestWaylandShell::initTestCase()
{
    m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
    if (m_lane.isEmpty()) {
        QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
    }
    QVERIFY(m_residentRun.start(tralvento, sseServer));
    m_resident = m_residentRun.process();
    // The tray starts after the program, as it may at login.
    m_watcher = startWatcher();
    QVERIFY(m_watcher);
    QVERIFY2(waitForItem(m_watcher), "the icon never registered with the tray");
}

void TestWaylandShell::cleanupTestCase()
{
    if (m_resident && m_resident->state() == QProcess::Running) {
        m_resident->terminate();
        QVERIFY(m_resident->waitForFinished(10000));
        QCOMPARE(m_resident->exitCode(), 0);
    }
    m_residentRun.stop();
    for (const auto &process : m_keep) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    if (!m_lane.isEmpty()) {
        QProcess::execute(u"wl-copy"_s, { u"--clear"_s });
    }
}

void TestWaylandShell::cleanup()
{
    m_children.endAll();
}

QProcess *TestWaylandShell::startWatcher()
{
    auto watcher = std::make_unique<QProcess>();
    watcher->start(python, { helper(u"tray-watcher.py"_s) });
    if (!waitForLine(watcher.get(), "ready", 10000)) {
        return nullptr;
    }
    m_keep.push_back(std::move(watcher));
    return m_keep.back().get();
}

bool TestWaylandShell::waitForItem(QProcess *watcher)
{
    const std::optional<QByteArray> item = waitForLine(watcher, "registered ", 15000);
    if (!item) {
        return false;
    }
    const QList<QByteArray> parts = item->split(' ');
    m_itemService = QString::fromUtf8(parts.value(0));
    m_itemPath = QString::fromUtf8(parts.value(1));
    return true;
}

std::optional<QByteArray> TestWaylandShell::launcherToken()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GDK_BACKEND"_s, u"wayland"_s);
    QProcess *launcher = m_children.start(python, { helper(u"launcher.py"_s), u"tralvento-launcher"_s }, environment);
    if (!waitForLine(launcher, "focus-in", 20000) || !inject({ u"key:space"_s })) {
        qWarning("the launcher does not get the keyboard");
        return std::nullopt;
    }
    std::optional<QByteArray> token = waitForLine(launcher, "token ", 10000);
    if (!token || token->isEmpty()) {
        qWarning("the compositor gave the launcher no activation token");
        return std::nullopt;
    }
    return token;
}

bool TestWaylandShell::clickIcon()
{
    const std::optional<QByteArray> token = launcherToken();
    return token
        && QProcess::execute(python, { helper(u"tray-item.py"_s), u"activate"_s, m_itemService, m_itemPath, QString::fromUtf8(*token) })
        == 0;
}

bool TestWaylandShell::copyText(const QString &text)
{
    // Its own pipes: wl-copy leaves a process behind that serves the text.
    QProcess copy;
    copy.start(u"wl-copy"_s, { u"--type"_s, u"text/plain"_s, text });
    return copy.waitForFinished(5000) && copy.exitCode() == 0;
}

bool TestWaylandShell::inject(const QStringList &actions)
{
    return QProcess::execute(qEnvironmentVariable("TRALVENTO_KEY_INJECTOR"), actions) == 0;
}

// A field in another window, which takes the focus as a click into it does.
QProcess *TestWaylandShell::startField()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GDK_BACKEND"_s, u"wayland"_s);
    QProcess *field = m_children.start(python,
        { helper(u"gtk-field.py"_s), u"tralvento-shell-field"_s, fieldText, QString::number(fieldText.indexOf(selected)),
            QString::number(selected.size()) },
        environment);
    return waitForLine(field, "ready", 20000) ? field : nullptr;
}

void TestWaylandShell::trayClickOpensThePopoverWithTheFocus()
{
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    // The footer says how to translate anywhere: the desktop took the shortcut.
    QVERIFY(spoken().contains(u"Select text in any app and press"_s));

    // Typed text goes to the editor, and Return translates it.
    QVERIFY(inject({ u"type:Circle back"_s, u"key:Return"_s }));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer), 10000);
    QCOMPARE(focusedText(), u"Circle back"_s);

    QVERIFY(inject({ u"key:Escape"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 5000);

    // Opened again, with what was typed; another window taking the focus closes it.
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    QCOMPARE(focusedText(), u"Circle back"_s);
    QVERIFY(startField());
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 5000);
}

void TestWaylandShell::popoverPastesTheClipboard()
{
    QVERIFY(copyText(u"Let us take this offline"_s));
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    QVERIFY(inject({ u"combo:ctrl+a"_s, u"key:BackSpace"_s, u"combo:ctrl+v"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(focusedText(), u"Let us take this offline"_s, 5000);
    QVERIFY(inject({ u"key:Return"_s }));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer), 10000);
    QVERIFY(inject({ u"key:Escape"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 5000);
}

void TestWaylandShell::trayMenuOpensTheSettings()
{
    const QByteArray menu = readProgram(python, { helper(u"tray-item.py"_s), u"menu"_s, m_itemService, m_itemPath });
    QCOMPARE(menu, QByteArray("Settings…\nQuit Tralvento\n"));
    QCOMPARE(QProcess::execute(python, { helper(u"tray-item.py"_s), u"click"_s, m_itemService, m_itemPath, u"Settings…"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(settingsWindow), 10000);
    // The shortcut row shows the keys the desktop took.
    QVERIFY(spoken().contains(u"Translate selection"_s));
    QVERIFY(!spoken().contains(u"Bind “tralvento trigger”"_s));
}

void TestWaylandShell::secondStartFocusesTheSettings()
{
    // A launcher has the focus and starts Tralvento again with its token.
    const std::optional<QByteArray> token = launcherToken();
    QVERIFY(token);
    QTRY_VERIFY_WITH_TIMEOUT(!isActive(settingsWindow), 5000);

    QProcessEnvironment second = m_residentRun.environment();
    second.insert(u"XDG_ACTIVATION_TOKEN"_s, QString::fromUtf8(*token));
    QProcess start;
    start.setProcessEnvironment(second);
    start.start(tralvento, {});
    QVERIFY(start.waitForFinished(20000));
    QCOMPARE(start.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(settingsWindow), 10000);
    // The same window, not a second one.
    QCOMPARE(showing(settingsWindow), 1);
}

void TestWaylandShell::trayGoneClosesThePopoverAndComesBack()
{
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    m_watcher->kill();
    QVERIFY(m_watcher->waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 10000);

    // A new tray gets the icon again, and its click works.
    m_watcher = startWatcher();
    QVERIFY(m_watcher);
    QVERIFY2(waitForItem(m_watcher), "the icon did not come back to the new tray");
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    QVERIFY(inject({ u"key:Escape"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 5000);
}

// A screen reader or switch access presses Clear and Paste through their
// accessible action, which must do what a click does.
void TestWaylandShell::popoverIconButtonsPressOverTheAccessibilityBus()
{
    const QString copied = u"Let us touch base"_s;
    QVERIFY(copyText(copied));
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    QVERIFY(inject({ u"combo:ctrl+a"_s, u"key:BackSpace"_s, u"type:Circle back"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(focusedText(), u"Circle back"_s, 5000);

    const QString press = helper(u"atspi-click.py"_s);
    QCOMPARE(QProcess::execute(python, { press, u"--timeout"_s, u"5"_s, u"tralvento"_s, u"clear:push button"_s }), 0);
    // Emptied, with the editor still the field that has the focus.
    QTRY_VERIFY_WITH_TIMEOUT(focusedText().isEmpty() && !focusedText().isNull(), 5000);

    // Paste shows once the editor is empty; it pastes and translates.
    QCOMPARE(QProcess::execute(python, { press, u"--timeout"_s, u"5"_s, u"tralvento"_s, u"paste:push button"_s }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(focusedText(), copied, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer), 10000);
    QVERIFY(inject({ u"key:Escape"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 5000);
}

// The popover's card is drawn in the colours of the scheme the desktop's
// portal prefers: dark in a session started dark (the KDE lane with
// TRALVENTO_LANE_KDEGLOBALS=tests/wayland/kdeglobals-dark), light otherwise.
void TestWaylandShell::popoverCardFollowsThePortalScheme()
{
    if (m_lane != u"kde"_s) {
        QSKIP("only KWin hands a headless session's windows to a screenshot");
    }
    QDBusMessage read = QDBusMessage::createMethodCall(
        u"org.freedesktop.portal.Desktop"_s, u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.Settings"_s, u"Read"_s);
    read << u"org.freedesktop.appearance"_s << u"color-scheme"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(read, QDBus::Block, 10000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QVariant scheme = reply.arguments().value(0);
    while (scheme.metaType() == QMetaType::fromType<QDBusVariant>()) {
        scheme = scheme.value<QDBusVariant>().variant();
    }
    QVERIFY(scheme.isValid());
    // The window background of the theme: 1 is the portal's "prefer dark".
    const QColor card = scheme.toUInt() == 1 ? QColor(0x13, 0x14, 0x17) : QColor(0xF3, 0xF3, 0xF6);

    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(isActive(popoverWindow), 10000);
    QTemporaryDir shots;
    QVERIFY(shots.isValid());
    const QString shot = shots.filePath(u"popover.png"_s);
    QCOMPARE(QProcess::execute(python, { helpers + u"/../../scripts/kwin-screenshot.py"_s, shot }), 0);
    const QImage image(shot);
    QCOMPARE(image.width(), 340);
    // Inside the card's margin, clear of its border and of any text.
    const QColor seen = image.pixelColor(6, image.height() / 2);
    QVERIFY2(qAbs(seen.red() - card.red()) <= 2 && qAbs(seen.green() - card.green()) <= 2 && qAbs(seen.blue() - card.blue()) <= 2,
        qPrintable(u"scheme %1: the card is %2, not %3"_s.arg(scheme.toUInt()).arg(seen.name(), card.name())));
    QVERIFY(inject({ u"key:Escape"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(showing(popoverWindow), 0, 5000);
}

QTEST_GUILESS_MAIN(TestWaylandShell)
#include "tst_waylandshell.moc"
