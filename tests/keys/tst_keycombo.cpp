/*
 * Tests KeyCombo, a stored pair of a 32-bit key code and 32-bit modifier bits. It covers the exact
 * JSON form and the rules for decoding it, alone or nested as a member, the key cap symbols and
 * key names built with a KeyboardLayout, and the conversion of 64-bit ModifierFlags into stored
 * modifier bits. MapLayout answers characters from a hash keyed by stored code and records every
 * code asked, so the tests can check that named keys never reach the layout.
 */
#include "KeyCombo.h"
#include "KeyboardLayout.h"
#include "ModifierFlags.h"
#include "X11KeyboardLayout.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A layout with a few keys, remembering what it was asked.
class MapLayout : public KeyboardLayout
{
public:
    // Unknown codes give nullopt, while code 40 gives an empty string from init, so both kinds of
    // missing character are exercised.
    std::optional<QString> characterForKeyCode(quint32 keyCode) override
    {
        asked.append(keyCode);
        return characters.contains(keyCode) ? std::optional(characters.value(keyCode)) : std::nullopt;
    }

    QHash<quint32, QString> characters;
    QList<quint32> asked;
};

}

class TestKeyCombo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A fresh layout per test empties the asked list before the characters are set.
        m_layout = MapLayout();
        m_layout.characters = { { 0, u"a"_s }, { 17, u"t"_s }, { 27, u"ß"_s }, { 49, u" "_s }, { 36, u"\r"_s }, { 40, u""_s } };
    }

    void storedFormRoundTrips_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QByteArray>("json");
        // 0x900 is 2304 in decimal; the members come out keyCode first and with no spaces.
        QTest::newRow("default") << 17u << 0x900u << QByteArray(R"({"keyCode":17,"modifiers":2304})");
        // 0x1B01 (6913) keeps the low bit that symbols does not show.
        QTest::newRow("unshown bits kept") << 0u << 0x1B01u << QByteArray(R"({"keyCode":0,"modifiers":6913})");
        // The largest 32-bit values round-trip without loss.
        QTest::newRow("largest values") << 4294967295u << 4294967295u << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295})");
    }
    void storedFormRoundTrips()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QByteArray, json);
        const KeyCombo combo { keyCode, modifiers };
        QCOMPARE(combo.encoded(), json);
        QCOMPARE(KeyCombo::decoded(json), std::optional(combo));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<KeyCombo>>("expected");
        const std::optional<KeyCombo> fails;
        QTest::newRow("members in either order") << QByteArray(R"({"modifiers":256,"keyCode":8})") << std::optional(KeyCombo { 8, 256 });
        QTest::newRow("other members ignored") << QByteArray(R"({"keyCode":8,"modifiers":256,"name":"x"})")
                                               << std::optional(KeyCombo { 8, 256 });
        // 2.0 is an integer in value, so it is accepted, while 1.5 below is not.
        QTest::newRow("integer written as 2.0") << QByteArray(R"({"keyCode":2.0,"modifiers":0})") << std::optional(KeyCombo { 2, 0 });
        QTest::newRow("no modifiers") << QByteArray(R"({"keyCode":17})") << fails;
        QTest::newRow("no key code") << QByteArray(R"({"modifiers":2304})") << fails;
        QTest::newRow("fraction") << QByteArray(R"({"keyCode":1.5,"modifiers":0})") << fails;
        QTest::newRow("negative") << QByteArray(R"({"keyCode":17,"modifiers":-1})") << fails;
        // 4294967296 is 2^32, one past the largest stored value.
        QTest::newRow("above 32 bits") << QByteArray(R"({"keyCode":4294967296,"modifiers":0})") << fails;
        QTest::newRow("string") << QByteArray(R"({"keyCode":"17","modifiers":2304})") << fails;
        QTest::newRow("boolean") << QByteArray(R"({"keyCode":17,"modifiers":true})") << fails;
        QTest::newRow("null") << QByteArray(R"({"keyCode":null,"modifiers":2304})") << fails;
        QTest::newRow("array") << QByteArray(R"([17,2304])") << fails;
        QTest::newRow("not JSON") << QByteArray("keyCode=17") << fails;
        QTest::newRow("empty") << QByteArray() << fails;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<KeyCombo>, expected);
        QCOMPARE(KeyCombo::decoded(json), expected);
        // The same rules for a combo inside a larger stored value.
        const QJsonValue member = QJsonDocument::fromJson("{\"combo\":" + json + '}').object().value("combo"_L1);
        if (!member.isUndefined())
            QCOMPARE(KeyCombo::fromJson(member), expected);
    }

    void symbols_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QStringList>("symbols");
        QTest::newRow("default") << 17u << 0x900u << QStringList { u"Ctrl"_s, u"Alt"_s, u"T"_s };
        QTest::newRow("all four, fixed order") << 0u << 0x1B00u << QStringList { u"Ctrl"_s, u"Alt"_s, u"Shift"_s, u"Super"_s, u"A"_s };
        QTest::newRow("no modifiers") << 17u << 0u << QStringList { u"T"_s };
        // 0x201 shows only Shift (0x200); the low bit has no symbol.
        QTest::newRow("other bits not shown") << 17u << 0x201u << QStringList { u"Shift"_s, u"T"_s };
        // 0x1200 is shown as Shift and Super.
        QTest::newRow("control and shift") << 17u << 0x1200u << QStringList { u"Shift"_s, u"Super"_s, u"T"_s };
    }
    void symbols()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QStringList, symbols);
        QCOMPARE((KeyCombo { keyCode, modifiers }.symbols(&m_layout)), symbols);
    }

    void keyName_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("space is named, not blank") << 49u << u"Space"_s;
        QTest::newRow("return is named, not a control character") << 36u << u"↩"_s;
        QTest::newRow("F3") << 99u << u"F3"_s;
        QTest::newRow("F12") << 111u << u"F12"_s;
        QTest::newRow("page down") << 121u << u"⇟"_s;
        QTest::newRow("full upper-casing") << 27u << u"SS"_s;
        QTest::newRow("no character") << 110u << u"#110"_s;
        QTest::newRow("empty character") << 40u << u"#40"_s;
        QTest::newRow("no leading zeros") << 5u << u"#5"_s;
        // 65553 is 65536 + 17; the layout has q for it, yet the expected name is the number, so
        // neither q nor the t of code 17 is used.
        QTest::newRow("beyond 16 bits") << 65553u << u"#65553"_s;
    }
    void keyName()
    {
        QFETCH(quint32, keyCode);
        QFETCH(QString, name);
        m_layout.characters.insert(65553, u"q"_s); // same low 16 bits as 17
        QCOMPARE(KeyCombo::keyName(keyCode, &m_layout), name);
    }

    void namedKeysNeverAskTheLayout()
    {
        for (const quint32 keyCode : { 36u, 48u, 49u, 51u, 53u, 117u, 123u, 124u, 125u, 126u, 115u, 119u, 116u, 121u, 122u, 120u, 99u, 118u,
                 96u, 97u, 98u, 100u, 101u, 109u, 103u, 111u }) {
            QVERIFY(!KeyCombo::keyName(keyCode, &m_layout).startsWith(u'#'));
        }
        // No named key reached characterForKeyCode.
        QCOMPARE(m_layout.asked, QList<quint32> {});
    }

    void noLayoutGivesTheNumber()
    {
        QCOMPARE((KeyCombo { 17, 0x900 }.symbols(nullptr)), (QStringList { u"Ctrl"_s, u"Alt"_s, u"#17"_s }));
        // The X11 layout without any display answers nothing, and fails nothing.
        X11KeyboardLayout x11Layout;
        // Code 0 gets no character from the X11 layout and falls back to #0.
        QCOMPARE(KeyCombo::keyName(0, &x11Layout), u"#0"_s);
    }

    void carbonModifiers_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<quint32>("carbon");
        using namespace ModifierFlags;
        QTest::newRow("none") << quint64(0) << 0u;
        // Caps lock is dropped, leaving command's 0x100.
        QTest::newRow("command with caps lock") << (command | capsLock) << 0x100u;
        // 0x1B00 is 0x1000 + 0x800 + 0x200 + 0x100.
        QTest::newRow("all four") << (control | option | shift | command) << 0x1B00u;
        QTest::newRow("shift") << shift << 0x200u;
        QTest::newRow("option") << option << 0x800u;
        QTest::newRow("control") << control << 0x1000u;
        // Caps lock, function, numeric pad and the low byte all map to no bits.
        QTest::newRow("dropped flags") << (capsLock | function | numericPad | quint64(0xFF)) << 0u;
    }
    void carbonModifiers()
    {
        QFETCH(quint64, flags);
        QFETCH(quint32, carbon);
        QCOMPARE(KeyCombo::carbonModifiers(flags), carbon);
    }

private:
    MapLayout m_layout;
};

QTEST_GUILESS_MAIN(TestKeyCombo)
#include "tst_keycombo.moc"
