/*
 * Tests StoredShortcut, the JSON form {"keyCode":N,"modifiers":M} of a shortcut, against a
 * reference table of key codes and four modifier bits. StoredShortcut::decoded parses bytes,
 * fromJson takes an already parsed QJsonValue, and from builds a shortcut from a QKeyCombination.
 * encoded, keyCode, modifiers and combination read the result back. The round-trip test crosses
 * every table key with all sixteen modifier subsets. The other tests cover unknown codes, bits
 * that name no modifier, malformed JSON and combinations that cannot be stored.
 */
#include "StoredShortcut.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds the exact compact text that encoded() is expected to produce, keyCode first, so the same
// bytes serve as decoder input and as expected output.
QByteArray json(quint32 keyCode, quint32 modifiers)
{
    return "{\"keyCode\":" + QByteArray::number(keyCode) + ",\"modifiers\":" + QByteArray::number(modifiers) + '}';
}

// Keypad keys are stored under their own codes, so their table entries carry Qt::KeypadModifier.
QKeyCombination keypad(Qt::Key key)
{
    return QKeyCombination(Qt::KeypadModifier, key);
}

// The stored modifier bits and the modifiers they stand for.
constexpr std::pair<quint32, Qt::KeyboardModifier> bits[] = {
    { 0x100, Qt::ControlModifier },
    { 0x200, Qt::ShiftModifier },
    { 0x800, Qt::AltModifier },
    { 0x1000, Qt::MetaModifier },
};

// The key codes settings files hold for the keys that are not modifiers.
const QList<std::pair<quint32, QKeyCombination>> &storedKeys()
{
    // Function-local static, built on the first call and then shared by the data slot and
    // otherCodesNameNoKey. Each code appears once, which otherCodesNameNoKey checks. Codes with no
    // entry, such as 52 or 54, must name no key.
    static const QList<std::pair<quint32, QKeyCombination>> keys = {
        { 0, Qt::Key_A },
        { 1, Qt::Key_S },
        { 2, Qt::Key_D },
        { 3, Qt::Key_F },
        { 4, Qt::Key_H },
        { 5, Qt::Key_G },
        { 6, Qt::Key_Z },
        { 7, Qt::Key_X },
        { 8, Qt::Key_C },
        { 9, Qt::Key_V },
        { 10, Qt::Key_Less },
        { 11, Qt::Key_B },
        { 12, Qt::Key_Q },
        { 13, Qt::Key_W },
        { 14, Qt::Key_E },
        { 15, Qt::Key_R },
        { 16, Qt::Key_Y },
        { 17, Qt::Key_T },
        { 18, Qt::Key_1 },
        { 19, Qt::Key_2 },
        { 20, Qt::Key_3 },
        { 21, Qt::Key_4 },
        { 22, Qt::Key_6 },
        { 23, Qt::Key_5 },
        { 24, Qt::Key_Equal },
        { 25, Qt::Key_9 },
        { 26, Qt::Key_7 },
        { 27, Qt::Key_Minus },
        { 28, Qt::Key_8 },
        { 29, Qt::Key_0 },
        { 30, Qt::Key_BracketRight },
        { 31, Qt::Key_O },
        { 32, Qt::Key_U },
        { 33, Qt::Key_BracketLeft },
        { 34, Qt::Key_I },
        { 35, Qt::Key_P },
        { 36, Qt::Key_Return },
        { 37, Qt::Key_L },
        { 38, Qt::Key_J },
        { 39, Qt::Key_Apostrophe },
        { 40, Qt::Key_K },
        { 41, Qt::Key_Semicolon },
        { 42, Qt::Key_Backslash },
        { 43, Qt::Key_Comma },
        { 44, Qt::Key_Slash },
        { 45, Qt::Key_N },
        { 46, Qt::Key_M },
        { 47, Qt::Key_Period },
        { 48, Qt::Key_Tab },
        { 49, Qt::Key_Space },
        { 50, Qt::Key_QuoteLeft },
        { 51, Qt::Key_Backspace },
        { 53, Qt::Key_Escape },
        { 64, Qt::Key_F17 },
        { 65, keypad(Qt::Key_Period) },
        { 67, keypad(Qt::Key_Asterisk) },
        { 69, keypad(Qt::Key_Plus) },
        { 71, Qt::Key_NumLock },
        { 72, Qt::Key_VolumeUp },
        { 73, Qt::Key_VolumeDown },
        { 74, Qt::Key_VolumeMute },
        { 75, keypad(Qt::Key_Slash) },
        { 76, keypad(Qt::Key_Enter) },
        { 78, keypad(Qt::Key_Minus) },
        { 79, Qt::Key_F18 },
        { 80, Qt::Key_F19 },
        { 81, keypad(Qt::Key_Equal) },
        { 82, keypad(Qt::Key_0) },
        { 83, keypad(Qt::Key_1) },
        { 84, keypad(Qt::Key_2) },
        { 85, keypad(Qt::Key_3) },
        { 86, keypad(Qt::Key_4) },
        { 87, keypad(Qt::Key_5) },
        { 88, keypad(Qt::Key_6) },
        { 89, keypad(Qt::Key_7) },
        { 90, Qt::Key_F20 },
        { 91, keypad(Qt::Key_8) },
        { 92, keypad(Qt::Key_9) },
        { 93, Qt::Key_yen },
        { 94, Qt::Key_Underscore },
        { 95, keypad(Qt::Key_Comma) },
        { 96, Qt::Key_F5 },
        { 97, Qt::Key_F6 },
        { 98, Qt::Key_F7 },
        { 99, Qt::Key_F3 },
        { 100, Qt::Key_F8 },
        { 101, Qt::Key_F9 },
        { 102, Qt::Key_Hangul_Hanja },
        { 103, Qt::Key_F11 },
        { 104, Qt::Key_Hangul },
        { 105, Qt::Key_F13 },
        { 106, Qt::Key_F16 },
        { 107, Qt::Key_F14 },
        { 109, Qt::Key_F10 },
        { 110, Qt::Key_Menu },
        { 111, Qt::Key_F12 },
        { 113, Qt::Key_F15 },
        { 114, Qt::Key_Insert },
        { 115, Qt::Key_Home },
        { 116, Qt::Key_PageUp },
        { 117, Qt::Key_Delete },
        { 118, Qt::Key_F4 },
        { 119, Qt::Key_End },
        { 120, Qt::Key_F2 },
        { 121, Qt::Key_PageDown },
        { 122, Qt::Key_F1 },
        { 123, Qt::Key_Left },
        { 124, Qt::Key_Right },
        { 125, Qt::Key_Down },
        { 126, Qt::Key_Up },
    };
    return keys;
}

}

class TestStoredShortcut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every key, with every combination of the four modifiers, turns into
    // the same combination and back into the same JSON.
    void everyKeyRoundTrips_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QKeyCombination>("key");
        for (const auto &[keyCode, key] : storedKeys()) {
            // Rows are named by the stored code, so a failure reports which key code broke.
            QTest::addRow("%u", keyCode) << keyCode << key;
        }
    }
    void everyKeyRoundTrips()
    {
        QFETCH(quint32, keyCode);
        QFETCH(QKeyCombination, key);
        // The four low bits of subset pick entries of bits. For example, subset 5 (binary 0101)
        // selects Ctrl and Alt, giving stored 0x100 | 0x800 = 0x900 and Ctrl+Alt on the key.
        for (quint32 subset = 0; subset < 16; ++subset) {
            quint32 stored = 0;
            // Starting from the key's own modifiers keeps Qt::KeypadModifier for keypad entries;
            // it is not one of the stored bits.
            Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
            for (quint32 i = 0; i < 4; ++i) {
                if (subset & (1u << i)) {
                    stored |= bits[i].first;
                    modifiers |= bits[i].second;
                }
            }
            const QKeyCombination combination(modifiers, key.key());
            // Decoding must give the combination, and encoding that combination must give back the
            // identical JSON bytes.
            const std::optional<StoredShortcut> decoded = StoredShortcut::decoded(json(keyCode, stored));
            QVERIFY(decoded);
            QCOMPARE(decoded->combination(), std::optional(combination));
            const std::optional<StoredShortcut> encoded = StoredShortcut::from(combination);
            // On failure, the message shows the stored modifier value that could not be encoded.
            QVERIFY2(encoded, qPrintable(QString::number(stored)));
            QCOMPARE(encoded->encoded(), json(keyCode, stored));
        }
    }

    // Codes of no key, modifier keys among them, decode as numbers but name
    // no key.
    void otherCodesNameNoKey()
    {
        QSet<quint32> known;
        for (const auto &[keyCode, key] : storedKeys()) {
            known.insert(keyCode);
        }
        // Equal sizes show that the table holds no duplicate key code.
        QCOMPARE(known.size(), storedKeys().size());
        // Besides the unlisted codes below 128, values past the table are tried. 65553 is 65536 +
        // 17, T's code with bit 16 set, so a passing row shows codes are not cut to 16 bits;
        // 4294967295 is the 32-bit maximum.
        QList<quint32> codes { 128, 255, 65535, 65553, 4294967295u };
        for (quint32 code = 0; code < 128; ++code) {
            if (!known.contains(code)) {
                codes.append(code);
            }
        }
        for (const quint32 code : codes) {
            // 0x900 is Ctrl+Alt. Decoding must still succeed and keep the number, while
            // combination() stays empty.
            const std::optional<StoredShortcut> decoded = StoredShortcut::decoded(json(code, 0x900));
            QVERIFY(decoded);
            QVERIFY2(!decoded->combination(), qPrintable(QString::number(code)));
        }
    }

    void storedFormRoundTrips_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<std::optional<QKeyCombination>>("combination");
        // 2304 is 0x900, Ctrl+Alt, on key code 17, which is T.
        QTest::newRow("default") << QByteArray(R"({"keyCode":17,"modifiers":2304})") << 17u << 0x900u
                                 << std::optional(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T);
        // 6913 is 0x1B01: all four modifier bits plus bit 0, which names no modifier. That bit
        // survives in modifiers() and encoded() but not in the combination.
        QTest::newRow("unshown bits kept") << QByteArray(R"({"keyCode":0,"modifiers":6913})") << 0u << 0x1B01u
                                           << std::optional(
                                                  Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_A);
        // Both fields at the 32-bit maximum still decode and re-encode unchanged, yet name no key.
        QTest::newRow("largest values") << QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295})") << 4294967295u << 4294967295u
                                        << std::optional<QKeyCombination>();
    }
    void storedFormRoundTrips()
    {
        QFETCH(QByteArray, json);
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        const std::optional<StoredShortcut> stored = StoredShortcut::decoded(json);
        QVERIFY(stored);
        QCOMPARE(stored->keyCode(), keyCode);
        QCOMPARE(stored->modifiers(), modifiers);
        // encoded() reproduces the input byte for byte because each input here is already in the
        // compact keyCode-then-modifiers form.
        QCOMPARE(stored->encoded(), json);
        QTEST(stored->combination(), "combination");
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QByteArray>>("expected");
        const std::optional<QByteArray> fails;
        // The expected column holds the re-encoded bytes. Each accepted row therefore also shows
        // the canonical member order, the dropping of extra members and the integral form.
        QTest::newRow("members in either order")
            << QByteArray(R"({"modifiers":256,"keyCode":8})") << std::optional(QByteArray(R"({"keyCode":8,"modifiers":256})"));
        QTest::newRow("other members ignored") << QByteArray(R"({"keyCode":8,"modifiers":256,"name":"x"})")
                                               << std::optional(QByteArray(R"({"keyCode":8,"modifiers":256})"));
        // 2.0 is accepted as an integer. Fractions, negatives, values above 4294967295,
        // non-numbers and a missing member are all rejected.
        QTest::newRow("integer written as 2.0")
            << QByteArray(R"({"keyCode":2.0,"modifiers":0})") << std::optional(QByteArray(R"({"keyCode":2,"modifiers":0})"));
        QTest::newRow("no modifiers") << QByteArray(R"({"keyCode":17})") << fails;
        QTest::newRow("no key code") << QByteArray(R"({"modifiers":2304})") << fails;
        QTest::newRow("fraction") << QByteArray(R"({"keyCode":1.5,"modifiers":0})") << fails;
        QTest::newRow("negative") << QByteArray(R"({"keyCode":17,"modifiers":-1})") << fails;
        QTest::newRow("above 32 bits") << QByteArray(R"({"keyCode":4294967296,"modifiers":0})") << fails;
        QTest::newRow("string") << QByteArray(R"({"keyCode":"17","modifiers":2304})") << fails;
        QTest::newRow("boolean") << QByteArray(R"({"keyCode":17,"modifiers":true})") << fails;
        QTest::newRow("null") << QByteArray(R"({"keyCode":null,"modifiers":2304})") << fails;
        // A top-level array, text that is not JSON and empty input are rejected as well.
        QTest::newRow("array") << QByteArray(R"([17,2304])") << fails;
        QTest::newRow("not JSON") << QByteArray("keyCode=17") << fails;
        QTest::newRow("empty") << QByteArray() << fails;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QByteArray>, expected);
        const std::optional<StoredShortcut> decoded = StoredShortcut::decoded(json);
        // Success is compared through the re-encoded bytes and failure as nullopt, so one column
        // covers both outcomes.
        QCOMPARE(decoded ? std::optional(decoded->encoded()) : std::nullopt, expected);
        // The same rules for a shortcut inside a larger stored value.
        const QJsonValue member = QJsonDocument::fromJson("{\"combo\":" + json + '}').object().value("combo"_L1);
        if (!member.isUndefined()) {
            // fromJson must accept and reject exactly as decoded does; for example, the array row
            // gives nullopt from both.
            QCOMPARE(StoredShortcut::fromJson(member), decoded);
        }
    }

    void fromCombination_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<std::optional<QByteArray>>("json");
        const std::optional<QByteArray> none;
        QTest::newRow("no modifiers") << QKeyCombination(Qt::Key_T) << std::optional(QByteArray(R"({"keyCode":17,"modifiers":0})"));
        // Qt::KeypadModifier selects the keypad code 83 rather than a stored bit, leaving only
        // Ctrl's 256.
        QTest::newRow("Ctrl on a keypad key") << (Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_1)
                                              << std::optional(QByteArray(R"({"keyCode":83,"modifiers":256})"));
        // 6912 is 0x1B00, the sum of all four modifier bits.
        QTest::newRow("all four") << (Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_T)
                                  << std::optional(QByteArray(R"({"keyCode":17,"modifiers":6912})"));
        QTest::newRow("Shift") << (Qt::ShiftModifier | Qt::Key_T) << std::optional(QByteArray(R"({"keyCode":17,"modifiers":512})"));
        QTest::newRow("Alt") << (Qt::AltModifier | Qt::Key_T) << std::optional(QByteArray(R"({"keyCode":17,"modifiers":2048})"));
        QTest::newRow("Meta") << (Qt::MetaModifier | Qt::Key_T) << std::optional(QByteArray(R"({"keyCode":17,"modifiers":4096})"));
        // Qt::GroupSwitchModifier has no stored bit and is dropped, leaving Shift's 512.
        QTest::newRow("group switch dropped") << (Qt::GroupSwitchModifier | Qt::ShiftModifier | Qt::Key_T)
                                              << std::optional(QByteArray(R"({"keyCode":17,"modifiers":512})"));
        // Combinations whose key, or key plus keypad flag, has no table entry give no shortcut.
        // Print and Ctrl have no code, keypad A is not in the table, and only the keypad Enter has
        // code 76.
        QTest::newRow("a key without a code") << (Qt::ControlModifier | Qt::Key_Print) << none;
        QTest::newRow("a modifier key") << (Qt::ControlModifier | Qt::Key_Control) << none;
        QTest::newRow("a keypad form the keypad has not") << (Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_A) << none;
        QTest::newRow("the keypad form the key has not") << (Qt::ControlModifier | Qt::Key_Enter) << none;
    }
    void fromCombination()
    {
        QFETCH(QKeyCombination, combination);
        const std::optional<StoredShortcut> stored = StoredShortcut::from(combination);
        QTEST(stored ? std::optional(stored->encoded()) : std::nullopt, "json");
    }
};

QTEST_GUILESS_MAIN(TestStoredShortcut)
#include "tst_storedshortcut.moc"
