/*
 * Checks how KeyCaps turns a QKeyCombination into the strings shown on key caps, using a
 * FakeKeyboardLayout that supplies characters and records which keys it was asked about. Modifiers
 * come first in the fixed order Ctrl, Alt, Shift, Super. Named keys get fixed labels, and other
 * keys show their layout character upper-cased. A key with no character or an empty one falls back
 * to '#' and a number, as do a null layout and an X11KeyboardLayout without a display.
 */
#include "FakeKeyboardLayout.h"
#include "KeyCaps.h"
#include "X11KeyboardLayout.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestKeyCaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Rebuilt for every test, so the asked list starts empty and no character set in one test
        // leaks into the next.
        m_layout = std::make_unique<FakeKeyboardLayout>();
        m_layout->setCharacter(Qt::Key_A, u"a"_s);
        m_layout->setCharacter(Qt::Key_T, u"t"_s);
        // Minus gives ß here, so upper-casing must expand it to SS.
        m_layout->setCharacter(Qt::Key_Minus, u"ß"_s);
        m_layout->setCharacter(Qt::Key_Space, u" "_s);
        m_layout->setCharacter(Qt::Key_Return, u"\r"_s);
        // An empty character is treated like none and falls back to the number.
        m_layout->setCharacter(Qt::Key_K, u""_s);
        m_layout->setCharacter(Qt::Key_5, u"5"_s);
    }

    void symbols_data()
    {
        QTest::addColumn<QKeyCombination>("shortcut");
        QTest::addColumn<QStringList>("symbols");
        QTest::newRow("default") << (Qt::ControlModifier | Qt::AltModifier | Qt::Key_T) << QStringList { u"Ctrl"_s, u"Alt"_s, u"T"_s };
        QTest::newRow("all four, fixed order") << (Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::Key_A)
                                               << QStringList { u"Ctrl"_s, u"Alt"_s, u"Shift"_s, u"Super"_s, u"A"_s };
        QTest::newRow("no modifiers") << QKeyCombination(Qt::Key_T) << QStringList { u"T"_s };
        // Modifiers beyond the four, such as group switch, are left out.
        QTest::newRow("other modifiers not shown")
            << (Qt::GroupSwitchModifier | Qt::ShiftModifier | Qt::Key_T) << QStringList { u"Shift"_s, u"T"_s };
        QTest::newRow("super and shift") << (Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_T)
                                         << QStringList { u"Shift"_s, u"Super"_s, u"T"_s };
    }
    void symbols()
    {
        QFETCH(QKeyCombination, shortcut);
        QFETCH(QStringList, symbols);
        QCOMPARE(KeyCaps::of(shortcut, m_layout.get()), symbols);
    }

    void keyText_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("space is named, not blank") << QKeyCombination(Qt::Key_Space) << u"Space"_s;
        QTest::newRow("return is named, not a control character") << QKeyCombination(Qt::Key_Return) << u"↩"_s;
        QTest::newRow("F3") << QKeyCombination(Qt::Key_F3) << u"F3"_s;
        QTest::newRow("F12") << QKeyCombination(Qt::Key_F12) << u"F12"_s;
        QTest::newRow("page down") << QKeyCombination(Qt::Key_PageDown) << u"⇟"_s;
        QTest::newRow("full upper-casing") << QKeyCombination(Qt::Key_Minus) << u"SS"_s;
        QTest::newRow("no character") << QKeyCombination(Qt::Key_Menu) << u"#110"_s;
        QTest::newRow("empty character") << QKeyCombination(Qt::Key_K) << u"#40"_s;
        // G has no character in init, which gives the number form without padding.
        QTest::newRow("no leading zeros") << QKeyCombination(Qt::Key_G) << u"#5"_s;
        // The keypad's 5 is not the 5 above the letters.
        QTest::newRow("a keypad key is asked as one") << QKeyCombination(Qt::KeypadModifier, Qt::Key_5) << u"#87"_s;
    }
    void keyText()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(QString, text);
        QCOMPARE(KeyCaps::keyText(key, m_layout.get()), text);
    }

    void namedKeysNeverAskTheLayout()
    {
        for (const Qt::Key key :
            { Qt::Key_Return, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right,
                Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3,
                Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12 }) {
            QVERIFY(!KeyCaps::keyText(key, m_layout.get()).startsWith(u'#'));
        }
        // The fake records every key it is asked about; named keys must be labeled without any
        // query.
        QCOMPARE(m_layout->asked, QList<QKeyCombination> {});
    }

    void noLayoutGivesTheNumber()
    {
        QCOMPARE(KeyCaps::of(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T, nullptr), (QStringList { u"Ctrl"_s, u"Alt"_s, u"#17"_s }));
        // The X11 layout without any display answers nothing, and fails nothing.
        X11KeyboardLayout x11Layout;
        // With no character, Key_A falls back to its number, 0.
        QCOMPARE(KeyCaps::keyText(Qt::Key_A, &x11Layout), u"#0"_s);
        QCOMPARE(x11Layout.keyForNativeKey(38), std::nullopt);
    }

private:
    std::unique_ptr<FakeKeyboardLayout> m_layout;
};

QTEST_GUILESS_MAIN(TestKeyCaps)
#include "tst_keycaps.moc"
