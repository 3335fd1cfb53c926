/*
 * Pins the mapping between stored shortcut key codes, Qt key combinations and XKB key codes of a
 * US pc105 keymap that xkbcommon compiles from rule names, without any display. keyOf builds the
 * JSON a settings file holds and decodes it through StoredShortcut, so each check follows the same
 * path as a stored setting. positions lists the XKB key name expected for each stored code, and
 * the tests walk it in both directions through X11KeyCodes::keycodeOf and keyAt. Other tests check
 * a few fixed anchors and confirm that modifier keys, gaps, out-of-range codes and a null keymap
 * produce no key.
 */
#include "StoredShortcut.h"
#include "X11KeyCodes.h"

#include <QHash>
#include <QTest>

#include <xkbcommon/xkbcommon.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Where the key of every code a settings file may hold sits, by its XKB key
// name: an account of the stored codes independent of both tables.
const QHash<quint32, QString> &positions()
{
    // Built once on first use and returned by reference, so every call in the loop walks the same
    // hash; codes absent here, such as 52 and 63, are those that unmappedCodes expects to decode
    // to nothing.
    static const QHash<quint32, QString> names = {
        { 0, u"AC01"_s },
        { 1, u"AC02"_s },
        { 2, u"AC03"_s },
        { 3, u"AC04"_s },
        { 4, u"AC06"_s },
        { 5, u"AC05"_s },
        { 6, u"AB01"_s },
        { 7, u"AB02"_s },
        { 8, u"AB03"_s },
        { 9, u"AB04"_s },
        { 10, u"LSGT"_s },
        { 11, u"AB05"_s },
        { 12, u"AD01"_s },
        { 13, u"AD02"_s },
        { 14, u"AD03"_s },
        { 15, u"AD04"_s },
        { 16, u"AD06"_s },
        { 17, u"AD05"_s },
        { 18, u"AE01"_s },
        { 19, u"AE02"_s },
        { 20, u"AE03"_s },
        { 21, u"AE04"_s },
        { 22, u"AE06"_s },
        { 23, u"AE05"_s },
        { 24, u"AE12"_s },
        { 25, u"AE09"_s },
        { 26, u"AE07"_s },
        { 27, u"AE11"_s },
        { 28, u"AE08"_s },
        { 29, u"AE10"_s },
        { 30, u"AD12"_s },
        { 31, u"AD09"_s },
        { 32, u"AD07"_s },
        { 33, u"AD11"_s },
        { 34, u"AD08"_s },
        { 35, u"AD10"_s },
        { 36, u"RTRN"_s },
        { 37, u"AC09"_s },
        { 38, u"AC07"_s },
        { 39, u"AC11"_s },
        { 40, u"AC08"_s },
        { 41, u"AC10"_s },
        { 42, u"BKSL"_s },
        { 43, u"AB08"_s },
        { 44, u"AB10"_s },
        { 45, u"AB06"_s },
        { 46, u"AB07"_s },
        { 47, u"AB09"_s },
        { 48, u"TAB"_s },
        { 49, u"SPCE"_s },
        { 50, u"TLDE"_s },
        { 51, u"BKSP"_s },
        { 53, u"ESC"_s },
        { 54, u"RCTL"_s },
        { 55, u"LCTL"_s },
        { 56, u"LFSH"_s },
        { 57, u"CAPS"_s },
        { 58, u"LALT"_s },
        { 59, u"LWIN"_s },
        { 60, u"RTSH"_s },
        { 61, u"RALT"_s },
        { 62, u"RWIN"_s },
        { 64, u"FK17"_s },
        { 65, u"KPDL"_s },
        { 67, u"KPMU"_s },
        { 69, u"KPAD"_s },
        { 71, u"NMLK"_s },
        { 72, u"VOL+"_s },
        { 73, u"VOL-"_s },
        { 74, u"MUTE"_s },
        { 75, u"KPDV"_s },
        { 76, u"KPEN"_s },
        { 78, u"KPSU"_s },
        { 79, u"FK18"_s },
        { 80, u"FK19"_s },
        { 81, u"KPEQ"_s },
        { 82, u"KP0"_s },
        { 83, u"KP1"_s },
        { 84, u"KP2"_s },
        { 85, u"KP3"_s },
        { 86, u"KP4"_s },
        { 87, u"KP5"_s },
        { 88, u"KP6"_s },
        { 89, u"KP7"_s },
        { 90, u"FK20"_s },
        { 91, u"KP8"_s },
        { 92, u"KP9"_s },
        { 93, u"AE13"_s },
        { 94, u"AB11"_s },
        { 95, u"I129"_s },
        { 96, u"FK05"_s },
        { 97, u"FK06"_s },
        { 98, u"FK07"_s },
        { 99, u"FK03"_s },
        { 100, u"FK08"_s },
        { 101, u"FK09"_s },
        { 102, u"HJCV"_s },
        { 103, u"FK11"_s },
        { 104, u"HNGL"_s },
        { 105, u"FK13"_s },
        { 106, u"FK16"_s },
        { 107, u"FK14"_s },
        { 109, u"FK10"_s },
        { 110, u"COMP"_s },
        { 111, u"FK12"_s },
        { 113, u"FK15"_s },
        { 114, u"INS"_s },
        { 115, u"HOME"_s },
        { 116, u"PGUP"_s },
        { 117, u"DELE"_s },
        { 118, u"FK04"_s },
        { 119, u"END"_s },
        { 120, u"FK02"_s },
        { 121, u"PGDN"_s },
        { 122, u"FK01"_s },
        { 123, u"LEFT"_s },
        { 124, u"RGHT"_s },
        { 125, u"DOWN"_s },
        { 126, u"UP"_s },
    };
    return names;
}

}

// A stored shortcut's key code, through its combination, to the key of the
// standard keymap that the hot key grabs and that key caps are read from.
class TestKeyCodeTable : public QObject
{
    Q_OBJECT

private:
    // Releases the context through xkb_context_unref, dropping the reference that xkb_context_new
    // returned.
    struct Deleter
    {
        void operator()(xkb_context *context) const { xkb_context_unref(context); }
    };
    std::unique_ptr<xkb_context, Deleter> m_context;
    // Compiled once in initTestCase and only read by the tests.
    X11KeyCodes::Keymap m_keymap;

    static std::optional<QKeyCombination> keyOf(quint32 keyCode)
    {
        // Modifiers are 0, so the combination carries only the key; QByteArray::number prints the
        // code unsigned, so 4294967295 reaches the decoder as written.
        const std::optional<StoredShortcut> stored
            = StoredShortcut::decoded("{\"keyCode\":" + QByteArray::number(keyCode) + ",\"modifiers\":0}");
        // A code that StoredShortcut rejects yields nullopt instead of a combination.
        return stored ? stored->combination() : std::nullopt;
    }

    // Codes 54 to 62 are the modifier entries of positions, for which a stored shortcut must name
    // no key.
    static bool isModifierKey(quint32 keyCode) { return keyCode >= 54 && keyCode <= 62; }

private Q_SLOTS:
    void initTestCase()
    {
        // The keymap is compiled from rule names, not read from a display, so the tests run
        // without an X server.
        m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        QVERIFY(m_context);
        const xkb_rule_names names { "evdev", "pc105", "us", "", "" };
        m_keymap.reset(xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        QVERIFY(m_keymap);
    }

    void anchors_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<int>("x11KeyCode");
        // Each expected X key code is written as the evdev code plus 8, the offset between the
        // two; example: T is stored as 17 and is evdev 20, so its X code is 28.
        QTest::newRow("C") << 8u << 46 + 8;
        QTest::newRow("V") << 9u << 47 + 8;
        QTest::newRow("T") << 17u << 20 + 8;
        QTest::newRow("Space") << 49u << 57 + 8;
        QTest::newRow("ISO key") << 10u << 86 + 8;
        QTest::newRow("Escape") << 53u << 1 + 8;
        QTest::newRow("keypad Enter") << 76u << 96 + 8;
        QTest::newRow("F20") << 90u << 190 + 8;
    }
    void anchors()
    {
        QFETCH(quint32, keyCode);
        QFETCH(int, x11KeyCode);
        const std::optional<QKeyCombination> key = keyOf(keyCode);
        QVERIFY(key);
        // Both directions: the stored key finds its X code, and that X code finds the same key
        // back.
        QCOMPARE(X11KeyCodes::keycodeOf(m_keymap.get(), *key), xkb_keycode_t(x11KeyCode));
        QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), xkb_keycode_t(x11KeyCode)), key);
    }

    // Every stored code but the modifier keys' names a key that sits where
    // the code always meant, and the key found there is the same key.
    void everyStoredKeySitsWhereItAlwaysDid()
    {
        for (auto it = positions().cbegin(); it != positions().cend(); ++it) {
            const quint32 keyCode = it.key();
            const std::optional<QKeyCombination> key = keyOf(keyCode);
            // Modifier codes must not decode to a key; they are then skipped.
            if (isModifierKey(keyCode)) {
                QVERIFY2(!key, qPrintable(QString::number(keyCode)));
                continue;
            }
            QVERIFY2(key, qPrintable(QString::number(keyCode)));
            // Three checks per entry: the key's own XKB name, the name the keymap gives the found
            // code, and the key read back from that code.
            QCOMPARE(QString::fromLatin1(X11KeyCodes::keyName(*key)), it.value());
            const xkb_keycode_t keycode = X11KeyCodes::keycodeOf(m_keymap.get(), *key);
            QCOMPARE(QString::fromLatin1(xkb_keymap_key_get_name(m_keymap.get(), keycode)), it.value());
            QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), keycode), key);
        }
    }

    // Modifier keys are found by place too; the panel tells them from
    // other keys.
    void modifierKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeyCombination>("key");
        QTest::newRow("left Ctrl") << u"LCTL"_s << QKeyCombination(Qt::Key_Control);
        QTest::newRow("right Ctrl") << u"RCTL"_s << QKeyCombination(Qt::Key_Control);
        QTest::newRow("left Shift") << u"LFSH"_s << QKeyCombination(Qt::Key_Shift);
        QTest::newRow("right Shift") << u"RTSH"_s << QKeyCombination(Qt::Key_Shift);
        QTest::newRow("left Alt") << u"LALT"_s << QKeyCombination(Qt::Key_Alt);
        QTest::newRow("right Alt") << u"RALT"_s << QKeyCombination(Qt::Key_Alt);
        // Ctrl, Shift and Alt give one Qt key for both sides, while the two Super keys stay apart.
        QTest::newRow("left Super") << u"LWIN"_s << QKeyCombination(Qt::Key_Super_L);
        QTest::newRow("right Super") << u"RWIN"_s << QKeyCombination(Qt::Key_Super_R);
        QTest::newRow("Caps Lock") << u"CAPS"_s << QKeyCombination(Qt::Key_CapsLock);
    }
    void modifierKeys()
    {
        QFETCH(QString, name);
        QFETCH(QKeyCombination, key);
        const xkb_keycode_t keycode = xkb_keymap_key_by_name(m_keymap.get(), qPrintable(name));
        // The name lookup must succeed, or the check below would compare against an invalid code.
        QVERIFY(keycode != XKB_KEYCODE_INVALID);
        QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), keycode), std::optional(key));
    }

    void unmappedCodes_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::newRow("unused position code") << 52u;
        QTest::newRow("function modifier") << 63u;
        // Codes from 128 up to the largest 32-bit value are refused, as are the gaps 52 and 63.
        QTest::newRow("above the code space") << 128u;
        QTest::newRow("16-bit limit") << 65535u;
        QTest::newRow("largest") << 4294967295u;
    }
    void unmappedCodes()
    {
        QFETCH(quint32, keyCode);
        QCOMPARE(keyOf(keyCode), std::nullopt);
    }

    void unmappedX11Codes()
    {
        QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), 0), std::nullopt);
        QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), 8), std::nullopt);
        QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), 255), std::nullopt);
        // Print Screen has a key but no name among shortcut keys.
        QCOMPARE(X11KeyCodes::keyAt(m_keymap.get(), 107), std::nullopt);
        // The reverse direction fails too, giving XKB_KEYCODE_INVALID rather than a code.
        QCOMPARE(X11KeyCodes::keycodeOf(m_keymap.get(), Qt::Key_Print), XKB_KEYCODE_INVALID);
        // A null keymap is answered with XKB_KEYCODE_INVALID instead of being read.
        QCOMPARE(X11KeyCodes::keycodeOf(nullptr, Qt::Key_T), XKB_KEYCODE_INVALID);
    }
};

QTEST_GUILESS_MAIN(TestKeyCodeTable)
#include "tst_keycodetable.moc"
