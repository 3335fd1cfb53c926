#include "StoredShortcut.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Settings files keep shortcuts in the numbers they have always been stored
// with: positional key codes (17 is the key where a US keyboard has T) and
// modifier bits by role (0x100 Ctrl, 0x200 Shift, 0x800 Alt, 0x1000 Super).
// Existing files must read the same, so the numbers stay, and this table is
// the only place that knows them.
constexpr quint32 storedCtrl = 0x100;
constexpr quint32 storedShift = 0x200;
constexpr quint32 storedAlt = 0x800;
constexpr quint32 storedMeta = 0x1000;

constexpr std::array<std::pair<quint32, Qt::KeyboardModifier>, 4> modifierBits { {
    { storedCtrl, Qt::ControlModifier },
    { storedShift, Qt::ShiftModifier },
    { storedAlt, Qt::AltModifier },
    { storedMeta, Qt::MetaModifier },
} };

struct Entry
{
    quint32 keyCode;
    QKeyCombination key;
};

constexpr QKeyCombination keypad(Qt::Key key)
{
    return QKeyCombination(Qt::KeypadModifier, key);
}

// Keys are named by where they sit: the character keys by what they type on
// a US layout, the others by their labels. Modifier keys are never the key
// of a shortcut and have no entry.
constexpr Entry table[] = {
    // Letters.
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
    { 11, Qt::Key_B },
    { 12, Qt::Key_Q },
    { 13, Qt::Key_W },
    { 14, Qt::Key_E },
    { 15, Qt::Key_R },
    { 16, Qt::Key_Y },
    { 17, Qt::Key_T },
    { 31, Qt::Key_O },
    { 32, Qt::Key_U },
    { 34, Qt::Key_I },
    { 35, Qt::Key_P },
    { 37, Qt::Key_L },
    { 38, Qt::Key_J },
    { 40, Qt::Key_K },
    { 45, Qt::Key_N },
    { 46, Qt::Key_M },
    // Digits.
    { 18, Qt::Key_1 },
    { 19, Qt::Key_2 },
    { 20, Qt::Key_3 },
    { 21, Qt::Key_4 },
    { 23, Qt::Key_5 },
    { 22, Qt::Key_6 },
    { 26, Qt::Key_7 },
    { 28, Qt::Key_8 },
    { 25, Qt::Key_9 },
    { 29, Qt::Key_0 },
    // Punctuation.
    { 27, Qt::Key_Minus },
    { 24, Qt::Key_Equal },
    { 33, Qt::Key_BracketLeft },
    { 30, Qt::Key_BracketRight },
    { 41, Qt::Key_Semicolon },
    { 39, Qt::Key_Apostrophe },
    { 50, Qt::Key_QuoteLeft },
    { 42, Qt::Key_Backslash },
    { 43, Qt::Key_Comma },
    { 47, Qt::Key_Period },
    { 44, Qt::Key_Slash },
    { 10, Qt::Key_Less }, // the ISO key between left Shift and Z
    // Editing and whitespace.
    { 36, Qt::Key_Return },
    { 48, Qt::Key_Tab },
    { 49, Qt::Key_Space },
    { 51, Qt::Key_Backspace },
    { 53, Qt::Key_Escape },
    // Function keys.
    { 122, Qt::Key_F1 },
    { 120, Qt::Key_F2 },
    { 99, Qt::Key_F3 },
    { 118, Qt::Key_F4 },
    { 96, Qt::Key_F5 },
    { 97, Qt::Key_F6 },
    { 98, Qt::Key_F7 },
    { 100, Qt::Key_F8 },
    { 101, Qt::Key_F9 },
    { 109, Qt::Key_F10 },
    { 103, Qt::Key_F11 },
    { 111, Qt::Key_F12 },
    { 105, Qt::Key_F13 },
    { 107, Qt::Key_F14 },
    { 113, Qt::Key_F15 },
    { 106, Qt::Key_F16 },
    { 64, Qt::Key_F17 },
    { 79, Qt::Key_F18 },
    { 80, Qt::Key_F19 },
    { 90, Qt::Key_F20 },
    // Navigation.
    { 114, Qt::Key_Insert },
    { 117, Qt::Key_Delete },
    { 115, Qt::Key_Home },
    { 119, Qt::Key_End },
    { 116, Qt::Key_PageUp },
    { 121, Qt::Key_PageDown },
    { 123, Qt::Key_Left },
    { 124, Qt::Key_Right },
    { 125, Qt::Key_Down },
    { 126, Qt::Key_Up },
    { 110, Qt::Key_Menu },
    // Keypad.
    { 71, Qt::Key_NumLock },
    { 75, keypad(Qt::Key_Slash) },
    { 67, keypad(Qt::Key_Asterisk) },
    { 78, keypad(Qt::Key_Minus) },
    { 69, keypad(Qt::Key_Plus) },
    { 76, keypad(Qt::Key_Enter) },
    { 65, keypad(Qt::Key_Period) },
    { 81, keypad(Qt::Key_Equal) },
    { 82, keypad(Qt::Key_0) },
    { 83, keypad(Qt::Key_1) },
    { 84, keypad(Qt::Key_2) },
    { 85, keypad(Qt::Key_3) },
    { 86, keypad(Qt::Key_4) },
    { 87, keypad(Qt::Key_5) },
    { 88, keypad(Qt::Key_6) },
    { 89, keypad(Qt::Key_7) },
    { 91, keypad(Qt::Key_8) },
    { 92, keypad(Qt::Key_9) },
    { 95, keypad(Qt::Key_Comma) },
    // Volume.
    { 72, Qt::Key_VolumeUp },
    { 73, Qt::Key_VolumeDown },
    { 74, Qt::Key_VolumeMute },
    // Japanese keyboards.
    { 93, Qt::Key_yen },
    { 94, Qt::Key_Underscore },
    { 102, Qt::Key_Hangul_Hanja },
    { 104, Qt::Key_Hangul },
};

constexpr bool eachKeyOnce()
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        for (std::size_t j = i + 1; j < std::size(table); ++j) {
            if (table[i].keyCode == table[j].keyCode || table[i].key == table[j].key) {
                return false;
            }
        }
    }
    return true;
}
static_assert(eachKeyOnce(), "every stored key code and every key maps once");

// A JSON number that is an integer in the unsigned 32-bit range.
std::optional<quint32> unsigned32(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 4294967295.0) {
        return std::nullopt;
    }
    return static_cast<quint32>(number);
}

}

std::optional<StoredShortcut> StoredShortcut::from(QKeyCombination combination)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const QKeyCombination key(modifiers & Qt::KeypadModifier, combination.key());
    for (const Entry &entry : table) {
        if (entry.key != key) {
            continue;
        }
        quint32 bits = 0;
        for (const auto &[bit, modifier] : modifierBits) {
            if (modifiers & modifier) {
                bits |= bit;
            }
        }
        return StoredShortcut(entry.keyCode, bits);
    }
    return std::nullopt;
}

std::optional<StoredShortcut> StoredShortcut::decoded(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return fromJson(document.object());
}

std::optional<StoredShortcut> StoredShortcut::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto keyCode = unsigned32(object.value("keyCode"_L1));
    const auto modifiers = unsigned32(object.value("modifiers"_L1));
    if (!keyCode || !modifiers) {
        return std::nullopt;
    }
    return StoredShortcut(*keyCode, *modifiers);
}

std::optional<QKeyCombination> StoredShortcut::combination() const
{
    for (const Entry &entry : table) {
        if (entry.keyCode != m_keyCode) {
            continue;
        }
        Qt::KeyboardModifiers modifiers = entry.key.keyboardModifiers();
        for (const auto &[bit, modifier] : modifierBits) {
            if (m_modifiers & bit) {
                modifiers |= modifier;
            }
        }
        return QKeyCombination(modifiers, entry.key.key());
    }
    return std::nullopt;
}

QByteArray StoredShortcut::encoded() const
{
    // Written by hand so the member order is always keyCode, then modifiers.
    return "{\"keyCode\":" + QByteArray::number(m_keyCode) + ",\"modifiers\":" + QByteArray::number(m_modifiers) + '}';
}
