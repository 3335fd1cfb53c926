/*
 * Tests how the shortcut recorder handles key presses, using an app fixture with a fake keyboard
 * layout and a fake hot-key backend. Each data row of keysWhileRecording sets a stored shortcut
 * and can mark combinations as held elsewhere. It then starts recording with toggle and sends
 * synthetic key events to a plain QObject. Afterwards it checks what the settings hold, whether
 * recording goes on, how many beeps were heard and which combinations the backend holds. The
 * recorder must get settings and app through attach before toggle or start. While recording it
 * sees key events sent to any object; when idle, sendEvent reports them unhandled.
 */
#include "AppFixture.h"
#include "ShortcutRecorderState.h"
#include "StoredShortcut.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Combos = QList<QKeyCombination>;

namespace {

// X11's Lock modifier, as the key event reports Caps Lock.
constexpr quint32 x11Lock = 0x2;

// One key press as the window system reports it: the key where it sits
// (the fixture keyboard's native code), Qt's key and modifiers for what it
// typed, and the native modifier state.
struct Press
{
    // The key's position as a Qt key combination; FakeKeyboardLayout maps it to a native code, and
    // nullopt gives scan code 0.
    std::optional<QKeyCombination> place;
    // What the key typed, which may differ from its place, as in the @ and German Z rows.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    // Raw native modifier bits, kept apart from the Qt modifiers so a row can set a lock bit with
    // no Qt modifier at all.
    quint32 nativeModifiers = 0;
};

// Builds a KeyPress with the place's native code as scan code, native virtual key 0 and the given
// native modifiers.
QKeyEvent keyEvent(const Press &press)
{
    const quint32 scanCode = press.place ? FakeKeyboardLayout::nativeKeyCode(*press.place) : 0;
    return QKeyEvent(QEvent::KeyPress, press.key, press.modifiers, scanCode, 0, press.nativeModifiers);
}

// The settings' shortcut in its stored encoding, or an empty QByteArray when there is none; rows
// that remove the shortcut expect that empty value.
QByteArray stored(AppState &app)
{
    const std::optional<QKeyCombination> shortcut = app.settings()->shortcut();
    return shortcut ? StoredShortcut::from(*shortcut)->encoded() : QByteArray();
}

// The combinations the fake backend holds right now, in its own order, so rows can compare whole
// lists.
Combos registered(const AppFixture &fixture)
{
    Combos combos;
    for (const FakeHotKeyBackend::Registration &registration : fixture.hotKeys.registrations()) {
        combos.append(registration.combination);
    }
    return combos;
}

// Both must be set before toggle or start, because the recorder reads and writes the settings and
// re-registers through the app.
void attach(ShortcutRecorderState &recorder, AppState &app)
{
    recorder.setSettings(app.settings());
    recorder.setApp(&app);
}

// The stored value a fresh fixture reports when no shortcut was written; after a cancel,
// clickingAgain expects the registration to be theDefault again.
const QByteArray defaultShortcut = QByteArrayLiteral("{\"keyCode\":17,\"modifiers\":2304}");

}

// Needed so that QList<Press> can be a QTest data column.
Q_DECLARE_METATYPE(Press)

class TestShortcutRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points QStandardPaths at test locations, so the fixture never touches the user's real
    // configuration.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void keysWhileRecording_data()
    {
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<Combos>("taken");
        QTest::addColumn<QList<Press>>("presses");
        QTest::addColumn<QByteArray>("expectedStored");
        QTest::addColumn<bool>("stillRecording");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<Combos>("expectedRegistered");
        QTest::addColumn<bool>("hotKeyRegistered");

        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        // Place and typed key agree here, so this row checks only the modifier handling.
        const Press ctrlShiftK { Qt::Key_K, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier };
        const Press shiftA { Qt::Key_A, Qt::Key_A, Qt::ShiftModifier };
        const QByteArray ctrlShiftKStored = QByteArrayLiteral("{\"keyCode\":40,\"modifiers\":768}");
        const Combos nothing;
        const Combos theDefault { ctrlAlt | Qt::Key_T };

        QTest::newRow("Ctrl+Shift+K is recorded") << defaultShortcut << nothing << QList<Press> { ctrlShiftK } << ctrlShiftKStored << false
                                                  << 0 << Combos { Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K } << true;
        // What the key typed does not matter, where it sits does.
        QTest::newRow("Ctrl+Shift+2 is the 2 key, though it typed @")
            << defaultShortcut << nothing << QList<Press> { { Qt::Key_2, Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier } }
            << QByteArrayLiteral("{\"keyCode\":19,\"modifiers\":768}") << false << 0
            << Combos { Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_2 } << true;
        // The place wins: the key typed Z but sits at Y, so Y is stored and registered.
        QTest::newRow("a German keyboard's Z is at Y's place")
            << defaultShortcut << nothing << QList<Press> { { Qt::Key_Y, Qt::Key_Z, ctrlAlt } }
            << QByteArrayLiteral("{\"keyCode\":16,\"modifiers\":2304}") << false << 0 << Combos { ctrlAlt | Qt::Key_Y } << true;
        // The keypad flag travels with the place, not with the typed key (End), so the
        // registration keeps KeypadModifier.
        QTest::newRow("a keypad key stays one")
            << defaultShortcut << nothing << QList<Press> { { QKeyCombination(Qt::KeypadModifier, Qt::Key_1), Qt::Key_End, ctrlAlt } }
            << QByteArrayLiteral("{\"keyCode\":83,\"modifiers\":2304}") << false << 0 << Combos { ctrlAlt | Qt::KeypadModifier | Qt::Key_1 }
            << true;
        // Shift is the only modifier, which is refused: one beep, recording continues, nothing is
        // stored or registered.
        QTest::newRow("Shift+A beeps and recording goes on")
            << defaultShortcut << nothing << QList<Press> { shiftA } << defaultShortcut << true << 1 << nothing << false;
        QTest::newRow("F5 alone beeps") << defaultShortcut << nothing << QList<Press> { { Qt::Key_F5, Qt::Key_F5, none } }
                                        << defaultShortcut << true << 1 << nothing << false;
        // Only the native lock bit is set and no Qt modifier, so this is refused just like a plain
        // A.
        QTest::newRow("Caps Lock is not a modifier that counts")
            << defaultShortcut << nothing << QList<Press> { { Qt::Key_A, Qt::Key_A, none, x11Lock } } << defaultShortcut << true << 1
            << nothing << false;
        // No place means scan code 0, which the recorder refuses even though Ctrl is held.
        QTest::newRow("a key without a place beeps")
            << defaultShortcut << nothing << QList<Press> { { std::nullopt, Qt::Key_LaunchMail, Qt::ControlModifier } } << defaultShortcut
            << true << 1 << nothing << false;
        QTest::newRow("a key the settings cannot store beeps")
            << defaultShortcut << nothing << QList<Press> { { Qt::Key_Print, Qt::Key_Print, Qt::ControlModifier } } << defaultShortcut
            << true << 1 << nothing << false;
        // Modifier keys on their own neither beep nor end recording; the second press already
        // carries Control in its modifiers.
        QTest::newRow("modifier keys alone keep waiting, silently")
            << defaultShortcut << nothing
            << QList<Press> { { Qt::Key_Control, Qt::Key_Control, none }, { Qt::Key_Shift, Qt::Key_Shift, Qt::ControlModifier } }
            << defaultShortcut << true << 0 << nothing << false;
        // The refusal counts one beep and does not block the next press, which is recorded.
        QTest::newRow("a refused key, then Super+Space")
            << defaultShortcut << nothing << QList<Press> { shiftA, { Qt::Key_Space, Qt::Key_Space, Qt::MetaModifier } }
            << QByteArrayLiteral("{\"keyCode\":49,\"modifiers\":4096}") << false << 1 << Combos { Qt::MetaModifier | Qt::Key_Space }
            << true;
        // Removal stores an empty value, ends recording and leaves nothing registered.
        QTest::newRow("Ctrl+Backspace removes the shortcut")
            << defaultShortcut << nothing << QList<Press> { { Qt::Key_Backspace, Qt::Key_Backspace, Qt::ControlModifier } } << QByteArray()
            << false << 0 << nothing << false;
        QTest::newRow("Delete removes the shortcut")
            << defaultShortcut << nothing << QList<Press> { { Qt::Key_Delete, Qt::Key_Delete, none } } << QByteArray() << false << 0
            << nothing << false;
        // Cancelling keeps the stored value and registers the old shortcut again.
        QTest::newRow("Alt+Escape cancels") << defaultShortcut << nothing
                                            << QList<Press> { { Qt::Key_Escape, Qt::Key_Escape, Qt::AltModifier } } << defaultShortcut
                                            << false << 0 << theDefault << true;
        QTest::newRow("the shortcut already set, again") << defaultShortcut << nothing << QList<Press> { { Qt::Key_T, Qt::Key_T, ctrlAlt } }
                                                         << defaultShortcut << false << 0 << theDefault << true;
        // An empty initial value means no shortcut; recording then stores and registers the new
        // one.
        QTest::newRow("no shortcut yet, Ctrl+Alt+J")
            << QByteArray() << nothing << QList<Press> { { Qt::Key_J, Qt::Key_J, ctrlAlt } }
            << QByteArrayLiteral("{\"keyCode\":38,\"modifiers\":2304}") << false << 0 << Combos { ctrlAlt | Qt::Key_J } << true;
        // The choice is saved even though registration fails; hotKeyRegistered then reports false.
        QTest::newRow("a combination another program holds is stored, not registered")
            << defaultShortcut << Combos { Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K } << QList<Press> { ctrlShiftK }
            << ctrlShiftKStored << false << 0 << nothing << false;
    }

    void keysWhileRecording()
    {
        QFETCH(QByteArray, initial);
        QFETCH(Combos, taken);
        QFETCH(QList<Press>, presses);

        AppFixture fixture;
        // Written before makeApp, so the app reads this value when it is created.
        fixture.writeSetting(QStringLiteral("translateShortcut"), initial);
        AppState &app = fixture.makeApp();
        // The combinations are held before the app first registers, so a registration of any of
        // them is refused.
        for (const QKeyCombination combination : taken) {
            fixture.hotKeys.takeCombination(combination);
        }
        app.registerHotKey();

        ShortcutRecorderState recorder;
        attach(recorder, app);
        QSignalSpy beeps(&recorder, &ShortcutRecorderState::beeped);
        // Starting to record must drop the app's own registration, as the next two checks require.
        recorder.toggle();
        QVERIFY(recorder.recording());
        QVERIFY(registered(fixture).isEmpty());
        QVERIFY(!app.hotKeyRegistered());

        // A plain QObject does not handle key events itself, so any effect seen afterwards comes
        // from the recorder.
        QObject receiver;
        for (const Press &press : std::as_const(presses)) {
            QKeyEvent event = keyEvent(press);
            QCoreApplication::sendEvent(&receiver, &event);
        }

        // QTEST compares each value with the column of that name in the current data row.
        QTEST(stored(app), "expectedStored");
        QTEST(recorder.recording(), "stillRecording");
        QTEST(int(beeps.count()), "beeps");
        QTEST(registered(fixture), "expectedRegistered");
        QTEST(app.hotKeyRegistered(), "hotKeyRegistered");
        // What is stored is what a restart reads.
        QCOMPARE(
            QSettings(fixture.settingsPath(), QSettings::IniFormat).value(QStringLiteral("translateShortcut")).toByteArray(), stored(app));
    }

    void clickingAgainCancelsAndIdleStopRegistersNothing()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        app.registerHotKey();
        ShortcutRecorderState recorder;
        attach(recorder, app);

        // A second toggle cancels; the old shortcut is registered again and nothing changes in the
        // settings.
        recorder.toggle();
        QVERIFY(registered(fixture).isEmpty());
        recorder.toggle();
        QVERIFY(!recorder.recording());
        QCOMPARE(stored(app), defaultShortcut);
        QCOMPARE(registered(fixture), (Combos { Qt::ControlModifier | Qt::AltModifier | Qt::Key_T }));

        // Idle: stopping again leaves the registration as it is.
        const int registrations = fixture.hotKeys.registerCount();
        // stop while idle must not register again, so the backend's register count stays the same.
        recorder.stop();
        QCOMPARE(fixture.hotKeys.registrations().size(), 1);
        QCOMPARE(fixture.hotKeys.registerCount(), registrations);

        // Idle, keys go their way.
        QObject receiver;
        // When idle, the event is not consumed (sendEvent returns false) and the shortcut does not
        // change.
        QKeyEvent event = keyEvent({ Qt::Key_K, Qt::Key_K, Qt::ControlModifier });
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
        QCOMPARE(stored(app), defaultShortcut);
    }

    // While recording, keys and shortcuts reach nothing else of the
    // application: not the focused field, not a window shortcut.
    void keysReachNoControlWhileRecording()
    {
        // A real window with a focused TextInput and a window Shortcut, to prove that recording
        // swallows keys before either sees them.
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "Item {\n"
                          "    property int shortcuts: 0\n"
                          "    width: 200; height: 40\n"
                          "    TextInput { objectName: 'field'; anchors.fill: parent; focus: true }\n"
                          "    Shortcut { sequences: ['Ctrl+,']; onActivated: shortcuts += 1 }\n"
                          "}\n",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        QQuickWindow window;
        // The component root is a bare Item, so it is parented into the window's content item to
        // receive focus and keys.
        item->setParentItem(window.contentItem());
        window.resize(200, 40);
        window.show();
        window.requestActivate();
        // The key clicks go to the active window, so the test waits for it before checking focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *field = item->findChild<QQuickItem *>(QStringLiteral("field"));
        QVERIFY(field->hasActiveFocus());

        ShortcutRecorderState recorder;
        attach(recorder, app);
        recorder.start();
        // While recording, neither the X nor Ctrl+, reaches the field or the Shortcut: the text
        // stays empty and the counter stays 0.
        QTest::keyClick(&window, Qt::Key_X);
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(item->property("shortcuts").toInt(), 0);

        // After stop, the same two clicks type x and fire the Shortcut once.
        recorder.stop();
        QTest::keyClick(&window, Qt::Key_X);
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(field->property("text").toString(), QStringLiteral("x"));
        QCOMPARE(item->property("shortcuts").toInt(), 1);
    }

    // The recorder going away (the application quits) stops listening and
    // registers nothing.
    void destroyedWhileRecording()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        auto recorder = std::make_unique<ShortcutRecorderState>();
        attach(*recorder, app);
        recorder->start();
        // Destroying the recorder while it records must not register the shortcut again, and must
        // stop its key interception.
        recorder.reset();
        QVERIFY(registered(fixture).isEmpty());

        QObject receiver;
        QKeyEvent event = keyEvent({ Qt::Key_K, Qt::Key_K, Qt::ControlModifier });
        // Once the recorder is gone, keys are not consumed and the stored shortcut is unchanged.
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
        QCOMPARE(stored(app), defaultShortcut);
    }
};

// QTEST_MAIN rather than the GUI-less form, because keysReachNoControlWhileRecording shows a
// QQuickWindow.
QTEST_MAIN(TestShortcutRecorder)
#include "tst_shortcutrecorder.moc"
