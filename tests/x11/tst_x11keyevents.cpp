/*
 * Tests X11KeyEvents on a live X server. Real key state is driven with xdotool and setxkbmap, and
 * results are observed through X11Workspace, a TextWindow helper process and X11Clipboard. The
 * modifier tests check that heldModifiers and isNonModifierKeyDown follow keys pressed by another
 * client, with Caps Lock counted as neither. The keystroke tests post Ctrl+C and Ctrl+V to the
 * front window and check the copy or paste result across layouts, with modifiers held, and for
 * terminals, which receive other keys or none. init and cleanup reset the layout to US and release
 * keys, so one failed case cannot leave keys held for the next.
 */
#include "X11Clipboard.h"
#include "X11KeyEvents.h"
#include "X11Support.h"
#include "X11TestSupport.h"
#include "X11Workspace.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

constexpr QKeyCombination ctrlC(Qt::ControlModifier, Qt::Key_C);
constexpr QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);

// Success means setxkbmap exited with code 0.
bool setLayout(const QStringList &arguments)
{
    return runTool(u"setxkbmap"_s, arguments).exitCode == 0;
}

// The helper window's state JSON lists the keystrokes it received under keys, in arrival order.
QStringList keysOf(TextWindow &window)
{
    QStringList keys;
    const QJsonArray logged = window.state().value(u"keys"_s).toArray();
    for (const QJsonValue &key : logged) {
        keys.append(key.toString());
    }
    return keys;
}

// Every key's symbols in the core keymap.
QByteArray keyboardMapping()
{
    // Requests every keycode from min_keycode to max_keycode, for example 248 codes for a range of
    // 8 to 255, and returns the raw keysym array. Two calls compare equal only if no key's symbols
    // changed, and an empty result means the request failed.
    xcb_connection_t *connection = X11::connection();
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const X11::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, quint8(setup->max_keycode - setup->min_keycode + 1)), nullptr));
    if (!mapping) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(xcb_get_keyboard_mapping_keysyms(mapping.get())),
        xcb_get_keyboard_mapping_keysyms_length(mapping.get()) * qsizetype(sizeof(xcb_keysym_t)));
}

// Alive and not a zombie waiting to be reaped.
bool isRunning(qint64 pid)
{
    // In /proc/<pid>/stat the state letter is two characters after the last closing parenthesis,
    // which ends the command name. For example, in "12 (sleep) S" the letter is S. Searching from
    // the end copes with names that contain a parenthesis.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName > 0 && line.mid(afterName + 2, 1) != "Z";
}

// The core modifier bits, locks included.
quint16 coreModifierState()
{
    xcb_connection_t *connection = X11::connection();
    const X11::Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, X11::rootWindow(connection)), nullptr));
    // The pointer query's mask holds the keyboard modifier bits in its low byte, and the pointer
    // button bits above it are dropped; the result is 0 when the query fails.
    return pointer ? pointer->mask & 0xFF : 0;
}

// Reads the children list of the process's main thread and returns the first child whose comm
// equals name, or 0 if there is none or the list cannot be read.
qint64 childOf(qint64 pid, const QByteArray &name)
{
    QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
    if (!children.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
    for (const QByteArray &child : pids) {
        QFile comm(u"/proc/%1/comm"_s.arg(QString::fromLatin1(child)));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            return child.toLongLong();
        }
    }
    return 0;
}

}

class TestX11KeyEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void heldModifiersAreReadBack_data();
    void heldModifiersAreReadBack();
    void capsLockAndOrdinaryKeys();
    void copyAndPasteReachTheFrontField_data();
    void copyAndPasteReachTheFrontField();
    void heldModifiersDoNotLeakIn_data();
    void heldModifiersDoNotLeakIn();
    void terminalsGetTheirOwnCopyKeys_data();
    void terminalsGetTheirOwnCopyKeys();
    void xtermKeepsItsRunningProgram();

private:
    bool waitUntilFront(TextWindow &window);

    X11KeyEvents m_keys;
    X11Workspace m_workspace;
};

void TestX11KeyEvents::init()
{
    QVERIFY(setLayout({ u"us"_s }));
}

void TestX11KeyEvents::cleanup()
{
    // Releases every key a test may press, even when the test failed midway.
    runTool(u"xdotool"_s, { u"keyup"_s, u"shift"_s, u"ctrl"_s, u"alt"_s, u"super"_s, u"a"_s });
    setLayout({ u"us"_s });
}

bool TestX11KeyEvents::waitUntilFront(TextWindow &window)
{
    // The window counts as front only when the workspace reports its process as active and the
    // window itself reports being active and focused; this is polled for up to 10 s.
    return window.isReady()
        && QTest::qWaitFor(
            [&] {
                const std::optional<RunningApplication> front = m_workspace.activeApplication();
                if (!front || front->processId != window.processId()) {
                    return false;
                }
                const QJsonObject state = window.state();
                return state.value(u"active"_s).toBool() && state.value(u"focused"_s).toBool();
            },
            10000);
}

void TestX11KeyEvents::heldModifiersAreReadBack_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Shift") << u"shift"_s << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl") << u"ctrl"_s << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Alt") << u"alt"_s << Qt::KeyboardModifiers(Qt::AltModifier);
    QTest::newRow("Super is Meta") << u"super"_s << Qt::KeyboardModifiers(Qt::MetaModifier);
    QTest::newRow("Ctrl+Alt+Shift") << u"ctrl+alt+shift"_s << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
}

void TestX11KeyEvents::heldModifiersAreReadBack()
{
    QFETCH(QString, keys);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // Each row must start with no modifier held, which the cleanup of the previous row ensures.
    QCOMPARE(m_keys.heldModifiers(), Qt::NoModifier);

    QCOMPARE(runTool(u"xdotool"_s, { u"keydown"_s, keys }).exitCode, 0);
    QTRY_COMPARE(m_keys.heldModifiers(), modifiers);
    // A held modifier must not count as a non-modifier key.
    QVERIFY(!m_keys.isNonModifierKeyDown());

    QCOMPARE(runTool(u"xdotool"_s, { u"keyup"_s, keys }).exitCode, 0);
    QTRY_COMPARE(m_keys.heldModifiers(), Qt::NoModifier);
}

void TestX11KeyEvents::capsLockAndOrdinaryKeys()
{
    QVERIFY(!m_keys.isNonModifierKeyDown());
    QCOMPARE(runTool(u"xdotool"_s, { u"keydown"_s, u"a"_s }).exitCode, 0);
    QTRY_VERIFY(m_keys.isNonModifierKeyDown());
    QCOMPARE(m_keys.heldModifiers(), Qt::NoModifier);
    QCOMPARE(runTool(u"xdotool"_s, { u"keyup"_s, u"a"_s }).exitCode, 0);
    QTRY_VERIFY(!m_keys.isNonModifierKeyDown());

    // Caps Lock is a state, not a held key: it is no modifier, and its key
    // does not count as one still down.
    QCOMPARE(runTool(u"xdotool"_s, { u"keydown"_s, u"Caps_Lock"_s }).exitCode, 0);
    QTRY_VERIFY(coreModifierState() & XCB_MOD_MASK_LOCK);
    QCOMPARE(m_keys.heldModifiers(), Qt::NoModifier);
    QVERIFY(!m_keys.isNonModifierKeyDown());
    QCOMPARE(runTool(u"xdotool"_s, { u"keyup"_s, u"Caps_Lock"_s }).exitCode, 0);
    QCOMPARE(m_keys.heldModifiers(), Qt::NoModifier);
    // key presses and releases Caps Lock once more, switching the lock back off for later tests.
    QCOMPARE(runTool(u"xdotool"_s, { u"key"_s, u"Caps_Lock"_s }).exitCode, 0);
    QTRY_VERIFY(!(coreModifierState() & XCB_MOD_MASK_LOCK));
}

void TestX11KeyEvents::copyAndPasteReachTheFrontField_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::newRow("US") << QStringList { u"us"_s };
    // No Latin layout at all: the toolkit's fallback has to find C and V.
    QTest::newRow("Russian only") << QStringList { u"ru"_s };
    // Both layouts are installed, with Russian active.
    QTest::newRow("Russian active, US second") << QStringList { u"ru,us"_s };
    // C and V are elsewhere: the key labelled C has to be pressed.
    QTest::newRow("Dvorak") << QStringList { u"us"_s, u"-variant"_s, u"dvorak"_s };
}

void TestX11KeyEvents::copyAndPasteReachTheFrontField()
{
    QFETCH(QStringList, layout);
    QVERIFY(setLayout(layout));
    X11Clipboard clipboard;
    // Known content beforehand makes a successful copy visible as a change to beta.
    QCoro::waitFor(clipboard.setTransientString(u"before"_s));

    TextWindow window(u"copy and paste"_s, u"alpha beta"_s);
    QVERIFY(waitUntilFront(window));
    // select 6 4 takes four characters from offset 6 of alpha beta, which is beta.
    QCOMPARE(window.command("select 6 4"), QByteArray("ok"));
    // The keymap is recorded before any keystroke, so it can be compared with the one after the
    // paste.
    const QByteArray mapping = keyboardMapping();
    QVERIFY(!mapping.isEmpty());

    m_keys.postKeystroke(ctrlC);
    QTRY_COMPARE(QCoro::waitFor(clipboard.string()), std::optional(u"beta"_s));

    QCoro::waitFor(clipboard.setTransientString(u"pasted ✓"_s));
    // select 0 5 selects alpha, which the paste replaces, giving pasted ✓ beta.
    QCOMPARE(window.command("select 0 5"), QByteArray("ok"));
    m_keys.postKeystroke(ctrlV);
    QTRY_COMPARE(window.state().value(u"text"_s).toString(), u"pasted ✓ beta"_s);
    // A key lent a character for the moment is given back.
    QTRY_COMPARE_WITH_TIMEOUT(keyboardMapping(), mapping, 10000);
}

void TestX11KeyEvents::heldModifiersDoNotLeakIn_data()
{
    QTest::addColumn<QString>("held");
    QTest::newRow("Shift") << u"shift"_s;
    QTest::newRow("Alt") << u"alt"_s;
    QTest::newRow("Shift+Alt+Super") << u"shift+alt+super"_s;
}

// While modifiers are physically held, the window must log exactly Ctrl+C and nothing more, and
// the copy must give alpha.
void TestX11KeyEvents::heldModifiersDoNotLeakIn()
{
    QFETCH(QString, held);
    X11Clipboard clipboard;
    QCoro::waitFor(clipboard.setTransientString(u"before"_s));
    TextWindow window(u"held"_s, u"alpha beta"_s);
    QVERIFY(waitUntilFront(window));
    QCOMPARE(window.command("select 0 5"), QByteArray("ok"));

    QCOMPARE(runTool(u"xdotool"_s, { u"keydown"_s, held }).exitCode, 0);
    QTRY_VERIFY(m_keys.heldModifiers() != Qt::NoModifier);

    m_keys.postKeystroke(ctrlC);
    QTRY_COMPARE(keysOf(window), QStringList { u"Ctrl+C"_s });
    QTRY_COMPARE(QCoro::waitFor(clipboard.string()), std::optional(u"alpha"_s));
}

void TestX11KeyEvents::terminalsGetTheirOwnCopyKeys_data()
{
    QTest::addColumn<QStringList>("qtArguments");
    // received lists the keys the window must log, in order, once the plain A has arrived.
    QTest::addColumn<QStringList>("received");
    QTest::newRow("not a terminal") << QStringList {} << QStringList { u"Ctrl+C"_s, u"Ctrl+V"_s, u"A"_s };
    QTest::newRow("kitty") << QStringList { u"-name"_s, u"kitty"_s } << QStringList { u"Ctrl+Shift+C"_s, u"Ctrl+Shift+V"_s, u"A"_s };
    QTest::newRow("gnome-terminal") << QStringList { u"-name"_s, u"gnome-terminal-server"_s }
                                    << QStringList { u"Ctrl+Shift+C"_s, u"Ctrl+Shift+V"_s, u"A"_s };
    // xterm turns Ctrl+Shift+C into an interrupt as well: nothing is sent.
    QTest::newRow("xterm") << QStringList { u"-name"_s, u"xterm"_s } << QStringList { u"A"_s };
    QTest::newRow("urxvt") << QStringList { u"-name"_s, u"urxvt"_s } << QStringList { u"A"_s };
}

void TestX11KeyEvents::terminalsGetTheirOwnCopyKeys()
{
    QFETCH(QStringList, qtArguments);
    QFETCH(QStringList, received);
    // Arguments such as -name kitty give the helper window the identity of a terminal.
    TextWindow window(u"terminal"_s, QString(), qtArguments);
    QVERIFY(waitUntilFront(window));

    m_keys.postKeystroke(ctrlC);
    m_keys.postKeystroke(ctrlV);
    // A plain key after them marks the end of what arrives.
    m_keys.postKeystroke(Qt::Key_A);
    QTRY_VERIFY(keysOf(window).contains(u"A"_s));
    QCOMPARE(keysOf(window), received);
}

// A real xterm running sleep must survive the posted Ctrl+C and Ctrl+V. The final real Ctrl+C
// shows that the survival check can detect an interrupt at all.
void TestX11KeyEvents::xtermKeepsItsRunningProgram()
{
    BackgroundProcess xterm(new QProcess);
    xterm->start(u"xterm"_s, { u"-e"_s, u"sleep"_s, u"1000"_s });
    QVERIFY(xterm->waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_workspace.activeApplication() && m_workspace.activeApplication()->processId == xterm->processId(), 10000);
    qint64 sleepPid = 0;
    // Polls until xterm has started sleep, and keeps its pid.
    QTRY_VERIFY((sleepPid = childOf(xterm->processId(), "sleep")) != 0);

    m_keys.postKeystroke(ctrlC);
    m_keys.postKeystroke(ctrlV);
    // Allows one second for any interrupt to take effect before the check.
    QTest::qWait(1000);
    QVERIFY(isRunning(sleepPid));

    // The check can see an interrupt: a real Ctrl+C ends the program.
    QCOMPARE(runTool(u"xdotool"_s, { u"key"_s, u"ctrl+c"_s }).exitCode, 0);
    QTRY_VERIFY(!isRunning(sleepPid));
}

int main(int argc, char *argv[])
{
    // Forcing the xcb platform before QApplication exists makes Qt use X11 for windows and input.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11KeyEvents test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11keyevents.moc"
