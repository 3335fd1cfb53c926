#include "AppFixture.h"
#include "KeyCodeTable.h"
#include "ShortcutRecorderState.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Combos = QList<QPair<quint32, quint32>>;

namespace {

// X11's Lock modifier, as the key event reports Caps Lock.
constexpr quint32 x11Lock = 0x2;

// One key press as the X server reports it: the key's X11 code (from its
// positional code), Qt's key and modifiers, and the native modifier state.
struct Press
{
    std::optional<quint32> keyCode;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    quint32 nativeModifiers = 0;
};

QKeyEvent keyEvent(const Press &press)
{
    const std::optional<quint8> scanCode = press.keyCode ? KeyCodeTable::toX11(*press.keyCode) : std::nullopt;
    return QKeyEvent(QEvent::KeyPress, press.key, press.modifiers, scanCode.value_or(0), 0, press.nativeModifiers);
}

QByteArray stored(AppState &app)
{
    const std::optional<KeyCombo> shortcut = app.settings()->shortcut();
    return shortcut ? shortcut->encoded() : QByteArray();
}

Combos registered()
{
    Combos combos;
    for (const FakeHotKeyBackend::Registration &registration : AppFixture::hotKeys().registrations()) {
        combos.append({ registration.keyCode, registration.modifiers });
    }
    return combos;
}

const QByteArray defaultShortcut = QByteArrayLiteral("{\"keyCode\":17,\"modifiers\":2304}");

}

Q_DECLARE_METATYPE(Press)

class TestShortcutRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        const Press ctrlShiftK { 40, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier };
        const Press shiftA { 0, Qt::Key_A, Qt::ShiftModifier };
        const QByteArray ctrlShiftKStored = QByteArrayLiteral("{\"keyCode\":40,\"modifiers\":768}");
        const Combos nothing;
        const Combos theDefault { { 17, 2304 } };

        QTest::newRow("Ctrl+Shift+K is recorded") << defaultShortcut << nothing << QList<Press> { ctrlShiftK } << ctrlShiftKStored << false
                                                  << 0 << Combos { { 40, 768 } } << true;
        QTest::newRow("Shift+A beeps and recording goes on")
            << defaultShortcut << nothing << QList<Press> { shiftA } << defaultShortcut << true << 1 << nothing << false;
        QTest::newRow("F5 alone beeps") << defaultShortcut << nothing << QList<Press> { { 96, Qt::Key_F5, none } } << defaultShortcut
                                        << true << 1 << nothing << false;
        QTest::newRow("Caps Lock is not a modifier that counts")
            << defaultShortcut << nothing << QList<Press> { { 0, Qt::Key_A, none, x11Lock } } << defaultShortcut << true << 1 << nothing
            << false;
        QTest::newRow("a key outside the key code table beeps")
            << defaultShortcut << nothing << QList<Press> { { std::nullopt, Qt::Key_LaunchMail, Qt::ControlModifier } } << defaultShortcut
            << true << 1 << nothing << false;
        QTest::newRow("modifier keys alone keep waiting, silently")
            << defaultShortcut << nothing << QList<Press> { { 55, Qt::Key_Control, none }, { 56, Qt::Key_Shift, Qt::ControlModifier } }
            << defaultShortcut << true << 0 << nothing << false;
        QTest::newRow("a refused key, then Super+Space")
            << defaultShortcut << nothing << QList<Press> { shiftA, { 49, Qt::Key_Space, Qt::MetaModifier } }
            << QByteArrayLiteral("{\"keyCode\":49,\"modifiers\":4096}") << false << 1 << Combos { { 49, 4096 } } << true;
        QTest::newRow("Ctrl+Backspace removes the shortcut")
            << defaultShortcut << nothing << QList<Press> { { 51, Qt::Key_Backspace, Qt::ControlModifier } } << QByteArray() << false << 0
            << nothing << false;
        QTest::newRow("Delete removes the shortcut") << defaultShortcut << nothing << QList<Press> { { 117, Qt::Key_Delete, none } }
                                                     << QByteArray() << false << 0 << nothing << false;
        QTest::newRow("Alt+Escape cancels") << defaultShortcut << nothing << QList<Press> { { 53, Qt::Key_Escape, Qt::AltModifier } }
                                            << defaultShortcut << false << 0 << theDefault << true;
        QTest::newRow("the shortcut already set, again")
            << defaultShortcut << nothing << QList<Press> { { 17, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier } } << defaultShortcut
            << false << 0 << theDefault << true;
        QTest::newRow("no shortcut yet, Ctrl+Alt+J")
            << QByteArray() << nothing << QList<Press> { { 38, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier } }
            << QByteArrayLiteral("{\"keyCode\":38,\"modifiers\":2304}") << false << 0 << Combos { { 38, 2304 } } << true;
        QTest::newRow("a combination another program holds is stored, not registered")
            << defaultShortcut << Combos { { 40, 768 } } << QList<Press> { ctrlShiftK } << ctrlShiftKStored << false << 0 << nothing
            << false;
    }

    void keysWhileRecording()
    {
        QFETCH(QByteArray, initial);
        QFETCH(Combos, taken);
        QFETCH(QList<Press>, presses);

        AppFixture fixture;
        fixture.writeSetting(QStringLiteral("translateShortcut"), initial);
        AppState &app = fixture.makeApp();
        for (const auto &[keyCode, modifiers] : taken) {
            AppFixture::hotKeys().takeCombination(keyCode, modifiers);
        }
        app.registerHotKey();

        ShortcutRecorderState recorder;
        recorder.setSettings(app.settings());
        recorder.setApp(&app);
        QSignalSpy beeps(&recorder, &ShortcutRecorderState::beeped);
        recorder.toggle();
        QVERIFY(recorder.recording());
        QVERIFY(registered().isEmpty());
        QVERIFY(!app.hotKeyRegistered());

        QObject receiver;
        for (const Press &press : std::as_const(presses)) {
            QKeyEvent event = keyEvent(press);
            QCoreApplication::sendEvent(&receiver, &event);
        }

        QTEST(stored(app), "expectedStored");
        QTEST(recorder.recording(), "stillRecording");
        QTEST(int(beeps.count()), "beeps");
        QTEST(registered(), "expectedRegistered");
        QTEST(app.hotKeyRegistered(), "hotKeyRegistered");
        // What is stored is what a restart reads.
        QCOMPARE(
            QSettings(fixture.settingsPath(), QSettings::IniFormat).value(QStringLiteral("translateShortcut")).toByteArray(), stored(app));

        for (const auto &[keyCode, modifiers] : taken) {
            AppFixture::hotKeys().releaseCombination(keyCode, modifiers);
        }
    }

    void clickingAgainCancelsAndIdleStopRegistersNothing()
    {
        AppFixture fixture;
        AppState &app = fixture.makeApp();
        app.registerHotKey();
        ShortcutRecorderState recorder;
        recorder.setSettings(app.settings());
        recorder.setApp(&app);

        recorder.toggle();
        QVERIFY(registered().isEmpty());
        recorder.toggle();
        QVERIFY(!recorder.recording());
        QCOMPARE(stored(app), defaultShortcut);
        QCOMPARE(registered(), (Combos { { 17, 2304 } }));

        // Idle: stopping again leaves the registration as it is.
        const HotKeyHandle before = AppFixture::hotKeys().registrations().value(0).handle;
        recorder.stop();
        QCOMPARE(AppFixture::hotKeys().registrations().size(), 1);
        QVERIFY(AppFixture::hotKeys().registrations().value(0).handle == before);

        // Idle, keys go their way.
        QObject receiver;
        QKeyEvent event = keyEvent({ 40, Qt::Key_K, Qt::ControlModifier });
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
        QCOMPARE(stored(app), defaultShortcut);
    }

    // While recording, keys and shortcuts reach nothing else of the
    // application: not the focused field, not a window shortcut.
    void keysReachNoControlWhileRecording()
    {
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
        item->setParentItem(window.contentItem());
        window.resize(200, 40);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *field = item->findChild<QQuickItem *>(QStringLiteral("field"));
        QVERIFY(field->hasActiveFocus());

        ShortcutRecorderState recorder;
        recorder.setSettings(app.settings());
        recorder.setApp(&app);
        recorder.start();
        QTest::keyClick(&window, Qt::Key_X);
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(item->property("shortcuts").toInt(), 0);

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
        recorder->setSettings(app.settings());
        recorder->setApp(&app);
        recorder->start();
        recorder.reset();
        QVERIFY(registered().isEmpty());

        QObject receiver;
        QKeyEvent event = keyEvent({ 40, Qt::Key_K, Qt::ControlModifier });
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
        QCOMPARE(stored(app), defaultShortcut);
    }
};

QTEST_MAIN(TestShortcutRecorder)
#include "tst_shortcutrecorder.moc"
