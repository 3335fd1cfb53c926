/*
 * QtTest checks of the helpers that read a QKeyEvent for held modifiers, Caps Lock, the physical
 * key place, and whether a Qt key counts as a modifier key. The modifier rows mirror those of the
 * flags test but expect Qt modifiers and a Caps Lock boolean instead of flag bits. The place test
 * asks a FakeKeyboardLayout, or no layout at all, to map the event's native key code back to a key
 * combination.
 */
#include "FakeKeyboardLayout.h"
#include "KeyEventKeys.h"

#include <QKeyEvent>
#include <QTest>

class TestKeyEventKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<quint32>("nativeModifiers");
        QTest::addColumn<Qt::KeyboardModifiers>("held");
        QTest::addColumn<bool>("capsLock");
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("plain letter") << int(Qt::Key_T) << none << 0u << none << false;
        QTest::newRow("Ctrl+Alt") << int(Qt::Key_T) << (ctrl | Qt::AltModifier) << 0x0Cu << (ctrl | Qt::AltModifier) << false;
        QTest::newRow("Shift+Super") << int(Qt::Key_T) << (Qt::ShiftModifier | Qt::MetaModifier) << 0x41u
                                     << (Qt::ShiftModifier | Qt::MetaModifier) << false;
        QTest::newRow("Caps Lock") << int(Qt::Key_A) << none << 0x2u << none << true;
        QTest::newRow("Num Lock alone is not Caps Lock") << int(Qt::Key_A) << none << 0x10u << none << false;
        // Qt::KeypadModifier on the event does not appear among the held modifiers, even with 0x10
        // in the native mask.
        QTest::newRow("keypad digit: the keypad is no held modifier") << int(Qt::Key_5) << keypad << 0x10u << none << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << keypad << 0u << none << false;
        QTest::newRow("F5") << int(Qt::Key_F5) << none << 0u << none << false;
        QTest::newRow("F13 with Ctrl") << int(Qt::Key_F13) << ctrl << 0x4u << ctrl << false;
        QTest::newRow("left arrow") << int(Qt::Key_Left) << none << 0u << none << false;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << none << 0u << none << false;
        QTest::newRow("forward delete") << int(Qt::Key_Delete) << none << 0u << none << false;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << 0u << none << false;
        QTest::newRow("escape") << int(Qt::Key_Escape) << none << 0u << none << false;
    }
    void modifiers()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(quint32, nativeModifiers);
        const QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers);
        // QTEST compares each result with the column of that name in the current row.
        QTEST(keyEventModifiers(event), "held");
        QTEST(keyEventCapsLock(event), "capsLock");
    }

    // The place comes from the keyboard, by the native key code; what Qt
    // says was typed plays no part.
    void place_data()
    {
        QTest::addColumn<quint32>("nativeKey");
        QTest::addColumn<bool>("withLayout");
        QTest::addColumn<std::optional<QKeyCombination>>("place");
        // Native codes are taken from the fake layout itself, so the rows do not depend on their
        // numeric values. Keypad Enter is looked up with its keypad modifier, and its place is
        // expected to keep that modifier.
        const quint32 keypadEnter = FakeKeyboardLayout::nativeKeyCode(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter));
        QTest::newRow("T") << FakeKeyboardLayout::nativeKeyCode(Qt::Key_T) << true << std::optional(QKeyCombination(Qt::Key_T));
        QTest::newRow("keypad Enter") << keypadEnter << true << std::optional(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter));
        QTest::newRow("left Ctrl") << FakeKeyboardLayout::nativeKeyCode(Qt::Key_Control) << true
                                   << std::optional(QKeyCombination(Qt::Key_Control));
        // A zero native code gives no place, and so does a null layout pointer, even for a code
        // the layout knows.
        QTest::newRow("no native key code") << 0u << true << std::optional<QKeyCombination>();
        QTest::newRow("no keyboard to ask") << FakeKeyboardLayout::nativeKeyCode(Qt::Key_T) << false << std::optional<QKeyCombination>();
    }
    void place()
    {
        QFETCH(quint32, nativeKey);
        QFETCH(bool, withLayout);
        FakeKeyboardLayout layout;
        // Key_unknown and Ctrl do not match the native code, passed here as the scan code, so a
        // passing row shows that only that code and the layout decide the result.
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::ControlModifier, nativeKey, 0, 0);
        QTEST(keyEventPlace(event, withLayout ? &layout : nullptr), "place");
    }

    void modifierKeys()
    {
        // Caps Lock and both Super keys count as modifier keys, alongside Ctrl, Shift, Alt, AltGr
        // and Meta.
        for (const Qt::Key key : { Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta, Qt::Key_Super_L,
                 Qt::Key_Super_R, Qt::Key_CapsLock }) {
            QVERIFY(isModifierKey(key));
        }
        // Num Lock is an ordinary key to the panel.
        for (const Qt::Key key : { Qt::Key_NumLock, Qt::Key_A, Qt::Key_Escape, Qt::Key_unknown }) {
            // Key_unknown is also expected not to be a modifier key.
            QVERIFY(!isModifierKey(key));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyEventKeys)
#include "tst_keyeventkeys.moc"
