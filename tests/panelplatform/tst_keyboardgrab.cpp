#include "PanelTestSupport.h"
#include "X11KeyEvents.h"
#include "X11KeyboardGrab.h"

#include <QJsonArray>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

using namespace Qt::StringLiterals;

namespace {

bool xdotool(const QStringList &arguments)
{
    return runTool(u"xdotool"_s, arguments).exitCode == 0;
}

xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(X11::connection()), &xcb_key_symbols_free);
    xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols.get(), keysym);
    const xcb_keycode_t keycode = found ? found[0] : 0;
    std::free(found);
    return keycode;
}

QStringList keysOf(TextWindow &window)
{
    QStringList keys;
    const QJsonArray logged = window.state().value(u"keys"_s).toArray();
    for (const QJsonValue &key : logged) {
        keys.append(key.toString());
    }
    return keys;
}

bool grabWithin(KeyboardGrab &grab, const QWindow &window, int milliseconds = 1000)
{
    return QTest::qWaitFor([&] { return grab.grab(window.winId()); }, milliseconds);
}

}

class TestKeyboardGrab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void keysReachThePanelWhileTheSourceStaysActive();
    void releaseGivesTheKeysBack();
    void refusedGrabs();
    void takenKeyPassesOnAsTyped_data();
    void takenKeyPassesOnAsTyped();
    void postedKeyHoldsExactlyItsModifiers_data();
    void postedKeyHoldsExactlyItsModifiers();

private:
    X11KeyboardGrab m_grab;
    X11KeyEvents m_keys;
    X11Workspace m_workspace;
};

void TestKeyboardGrab::init()
{
    QCOMPARE(runTool(u"setxkbmap"_s, { u"us"_s }).exitCode, 0);
    QCOMPARE(heldModifierState(), quint16(0));
}

void TestKeyboardGrab::cleanup()
{
    m_grab.release();
    xdotool({ u"keyup"_s, u"shift"_s, u"ctrl"_s, u"alt"_s, u"super"_s, u"a"_s });
    if (heldModifierState() & XCB_MOD_MASK_LOCK) {
        xdotool({ u"key"_s, u"Caps_Lock"_s });
    }
}

void TestKeyboardGrab::keysReachThePanelWhileTheSourceStaysActive()
{
    TextWindow source(u"source"_s, QString());
    const std::optional<RunningApplication> front = waitUntilActive(source);
    QVERIFY(front);
    KeyLogWindow panel;
    panel.show();

    QVERIFY(grabWithin(m_grab, panel));
    QVERIFY(m_grab.isGrabbed());
    QVERIFY(xdotool({ u"type"_s, u"hi"_s }));
    QTRY_COMPARE(panel.typed(), u"hi"_s);

    // A click into the panel neither activates it nor ends the grab.
    const QPoint inside = panel.geometry().center();
    QVERIFY(xdotool({ u"mousemove"_s, QString::number(inside.x()), QString::number(inside.y()), u"click"_s, u"1"_s }));
    QVERIFY(xdotool({ u"type"_s, u"!"_s }));
    QTRY_COMPARE(panel.typed(), u"hi!"_s);

    QCOMPARE(source.state().value(u"text"_s).toString(), QString());
    const std::optional<RunningApplication> stillFront = m_workspace.activeApplication();
    QVERIFY(stillFront);
    QCOMPARE(stillFront->windowId, front->windowId);
}

void TestKeyboardGrab::releaseGivesTheKeysBack()
{
    TextWindow source(u"source"_s, QString());
    QVERIFY(waitUntilActive(source));
    KeyLogWindow panel;
    panel.show();
    QVERIFY(grabWithin(m_grab, panel));

    m_grab.release();
    m_grab.release();
    QVERIFY(!m_grab.isGrabbed());
    QVERIFY(xdotool({ u"type"_s, u"xy"_s }));
    QTRY_COMPARE(source.state().value(u"text"_s).toString(), u"xy"_s);
    QVERIFY(panel.keys.isEmpty());
}

void TestKeyboardGrab::refusedGrabs()
{
    KeyLogWindow panel;
    // Not on screen yet.
    QVERIFY(!m_grab.grab(panel.winId()));
    QVERIFY(!m_grab.isGrabbed());

    panel.show();
    RawClient other;
    QVERIFY(other.grabKeyboard(other.createWindow(true)));
    QVERIFY(!m_grab.grab(panel.winId()));
    QVERIFY(!m_grab.isGrabbed());

    other.ungrabKeyboard();
    QVERIFY(grabWithin(m_grab, panel));
}

void TestKeyboardGrab::takenKeyPassesOnAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("letter") << u"a"_s << u"a"_s << u"A"_s;
    QTest::newRow("Shift") << u"shift+a"_s << u"A"_s << u"Shift+A"_s;
    QTest::newRow("Ctrl") << u"ctrl+a"_s << QString() << u"Ctrl+A"_s;
    // The field takes Alt+A as a letter.
    QTest::newRow("Alt") << u"alt+a"_s << u"a"_s << u"Alt+A"_s;
    QTest::newRow("arrow") << u"Left"_s << QString() << u"Left"_s;
}

// The way through the panel: the key arrives in our window under the grab,
// the grab ends, and the key as Qt reported it goes on to the source.
void TestKeyboardGrab::takenKeyPassesOnAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, key);
    TextWindow source(u"source"_s, QString());
    QVERIFY(waitUntilActive(source));
    KeyLogWindow panel;
    panel.show();
    QVERIFY(grabWithin(m_grab, panel));

    QVERIFY(xdotool({ u"key"_s, typed }));
    QTRY_VERIFY(!panel.keys.isEmpty() && panel.keys.constLast().nativeScanCode != keycodeOf(XK_Shift_L)
        && panel.keys.constLast().nativeScanCode != keycodeOf(XK_Control_L)
        && panel.keys.constLast().nativeScanCode != keycodeOf(XK_Alt_L));
    QCOMPARE(heldModifierState(), quint16(0));
    const KeyLogWindow::Key taken = panel.keys.constLast();
    m_grab.release();
    m_keys.postNativeKey(taken.nativeScanCode, taken.nativeModifiers);

    QTRY_COMPARE(keysOf(source), QStringList { key });
    QCOMPARE(source.state().value(u"text"_s).toString(), text);
    QCOMPARE(heldModifierState(), quint16(0));
}

void TestKeyboardGrab::postedKeyHoldsExactlyItsModifiers_data()
{
    QTest::addColumn<xcb_keysym_t>("keysym");
    QTest::addColumn<quint32>("modifiers");
    // xdotool keys pressed (or, for locks, tapped) before the keystroke.
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint16>("stateAfter");

    const quint32 shift = XCB_MOD_MASK_SHIFT;
    const quint32 lock = XCB_MOD_MASK_LOCK;
    const quint32 numLock = XCB_MOD_MASK_2;
    QTest::newRow("plain") << xcb_keysym_t(XK_a) << 0u << QString() << u"a"_s << quint16(0);
    QTest::newRow("Shift pressed for it") << xcb_keysym_t(XK_a) << shift << QString() << u"A"_s << quint16(0);
    QTest::newRow("Caps Lock turned on for it") << xcb_keysym_t(XK_a) << lock << QString() << u"A"_s << quint16(0);
    QTest::newRow("Caps Lock turned off for it") << xcb_keysym_t(XK_a) << 0u << u"Caps_Lock"_s << u"a"_s << quint16(lock);
    QTest::newRow("held Shift let go for it") << xcb_keysym_t(XK_a) << 0u << u"shift"_s << u"a"_s << quint16(shift);
    QTest::newRow("held Shift kept") << xcb_keysym_t(XK_a) << shift << u"shift"_s << u"A"_s << quint16(shift);
    QTest::newRow("Num Lock keypad digit") << xcb_keysym_t(XK_KP_1) << numLock << QString() << u"1"_s << quint16(0);
    // Bits outside the eight modifiers (a held button, the layout group) are ignored.
    QTest::newRow("button and group bits") << xcb_keysym_t(XK_a) << (shift | XCB_KEY_BUT_MASK_BUTTON_1 | 0x2000u) << QString() << u"A"_s
                                           << quint16(0);
}

void TestKeyboardGrab::postedKeyHoldsExactlyItsModifiers()
{
    QFETCH(xcb_keysym_t, keysym);
    QFETCH(quint32, modifiers);
    QFETCH(QString, held);
    QFETCH(QString, text);
    QFETCH(quint16, stateAfter);
    TextWindow source(u"source"_s, QString());
    QVERIFY(waitUntilActive(source));
    if (!held.isEmpty()) {
        QVERIFY(xdotool({ held == u"Caps_Lock"_s ? u"key"_s : u"keydown"_s, held }));
        QTRY_COMPARE(heldModifierState(), stateAfter);
    }
    const xcb_keycode_t keycode = keycodeOf(keysym);
    QVERIFY(keycode != 0);

    m_keys.postNativeKey(keycode, modifiers);
    QTRY_COMPARE(source.state().value(u"text"_s).toString(), text);
    QCOMPARE(heldModifierState(), stateAfter);
    QVERIFY(!m_keys.isNonModifierKeyDown());
}

QTEST_MAIN(TestKeyboardGrab)
#include "tst_keyboardgrab.moc"
