/*
 * Data-driven QtTest checks of two functions that read a synthetic QKeyEvent. keyEventFlags turns
 * the Qt modifiers, the native modifier mask and the key into a 64-bit set of ModifierFlags bits.
 * keyEventKeyCode turns the native scan code into an optional key code. Each _data slot fills a
 * table, and QtTest runs that table row by row through the slot of the same name.
 */
#include "KeyEventFlags.h"
#include "ModifierFlags.h"

#include <QKeyEvent>
#include <QTest>

class TestKeyEventFlags : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flags_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<quint32>("nativeModifiers");
        QTest::addColumn<quint64>("flags");
        using namespace ModifierFlags;
        QTest::newRow("plain letter") << int(Qt::Key_T) << Qt::KeyboardModifiers() << 0u << quint64(0);
        // Qt's Ctrl is expected as the command bit and Alt as option. In the next row, Meta comes
        // out as the control bit.
        QTest::newRow("Ctrl+Alt") << int(Qt::Key_T) << (Qt::ControlModifier | Qt::AltModifier) << 0x0Cu << (command | option);
        QTest::newRow("Shift+Super") << int(Qt::Key_T) << (Qt::ShiftModifier | Qt::MetaModifier) << 0x41u << (shift | control);
        QTest::newRow("Caps Lock") << int(Qt::Key_A) << Qt::KeyboardModifiers() << 0x2u << capsLock;
        // Caps Lock comes only from the native mask: 0x2 sets it and 0x10 alone sets nothing. The
        // keypad rows show that numericPad follows Qt::KeypadModifier, with or without 0x10.
        QTest::newRow("Num Lock alone is not Caps Lock") << int(Qt::Key_A) << Qt::KeyboardModifiers() << 0x10u << quint64(0);
        QTest::newRow("keypad digit") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0x10u << numericPad;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0u << numericPad;
        // Function keys, arrows, Page Down and forward Delete carry the function bit; Backspace
        // and Escape carry none.
        QTest::newRow("F5") << int(Qt::Key_F5) << Qt::KeyboardModifiers() << 0u << function;
        QTest::newRow("F13 with Ctrl") << int(Qt::Key_F13) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0x4u << (function | command);
        QTest::newRow("left arrow") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << 0u << function;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << Qt::KeyboardModifiers() << 0u << function;
        QTest::newRow("forward delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << 0u << function;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << 0u << quint64(0);
        QTest::newRow("escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << 0u << quint64(0);
    }
    void flags()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(quint32, nativeModifiers);
        QFETCH(quint64, flags);
        // Scan code and virtual key are zero, so only the key, the Qt modifiers and the native
        // mask can feed the flags.
        const QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, nativeModifiers);
        QCOMPARE(keyEventFlags(event), flags);
    }

    void keyCode_data()
    {
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<std::optional<quint32>>("keyCode");
        QTest::newRow("T") << 28u << std::optional<quint32>(17);
        QTest::newRow("keypad Enter") << 104u << std::optional<quint32>(76);
        QTest::newRow("left Ctrl is Command") << 37u << std::optional<quint32>(55);
        QTest::newRow("Print Screen has no code") << 107u << std::optional<quint32>();
        QTest::newRow("no scan code") << 0u << std::optional<quint32>();
        // 284 is 256 + 28, T's scan code. It is expected to give nothing rather than T's 17, so
        // scan codes are not taken modulo 256.
        QTest::newRow("beyond X11 key codes") << 256u + 28u << std::optional<quint32>();
    }
    void keyCode()
    {
        QFETCH(quint32, scanCode);
        QFETCH(std::optional<quint32>, keyCode);
        // Only the scan code is set and the Qt key is unknown, so the key code can come from the
        // scan code alone.
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, scanCode, 0, 0);
        QCOMPARE(keyEventKeyCode(event), keyCode);
    }
};

QTEST_GUILESS_MAIN(TestKeyEventFlags)
#include "tst_keyeventflags.moc"
