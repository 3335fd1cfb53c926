/*
 * Shows a stored shortcut as key-cap texts and reads and writes its JSON form. symbols names the
 * set modifier bits, then asks keyName for the key, which tries namedKeys, then the character the
 * layout types, then the bare code. The JSON form keeps both numbers exactly as read, and
 * carbonModifiers builds the same mask from ModifierFlags bits.
 */
#include "KeyCombo.h"

#include "KeyboardLayout.h"
#include "ModifierFlags.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A key whose name does not depend on the layout, found by its key code.
struct NamedKey
{
    quint32 keyCode;
    const char16_t *text;
};

constexpr NamedKey namedKeys[] = {
    { 36, u"↩" },
    { 48, u"⇥" },
    { 49, u"Space" },
    { 51, u"⌫" },
    { 53, u"⎋" },
    { 117, u"⌦" },
    { 123, u"←" },
    { 124, u"→" },
    { 126, u"↑" },
    { 125, u"↓" },
    { 115, u"↖" },
    { 119, u"↘" },
    { 116, u"⇞" },
    { 121, u"⇟" },
    { 122, u"F1" },
    { 120, u"F2" },
    { 99, u"F3" },
    { 118, u"F4" },
    { 96, u"F5" },
    { 97, u"F6" },
    { 98, u"F7" },
    { 100, u"F8" },
    { 101, u"F9" },
    { 109, u"F10" },
    { 103, u"F11" },
    { 111, u"F12" },
};

// A JSON number that is an integer in the unsigned 32-bit range.
std::optional<quint32> unsigned32(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Rejects NaN, infinities, fractions like 17.5, negatives and values above 2^32-1 before the
    // cast, which would be undefined for them.
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 4294967295.0)
        return std::nullopt;
    return static_cast<quint32>(number);
}

}

QStringList KeyCombo::symbols(KeyboardLayout *layout) const
{
    QStringList result;
    // Named as Linux desktops name them, in their usual order.
    if (modifiers & cmdKey)
        result.append(u"Ctrl"_s);
    if (modifiers & optionKey)
        result.append(u"Alt"_s);
    if (modifiers & shiftKey)
        result.append(u"Shift"_s);
    if (modifiers & controlKey)
        result.append(u"Super"_s);
    result.append(keyName(keyCode, layout));
    return result;
}

QByteArray KeyCombo::encoded() const
{
    // Written by hand so the member order is always keyCode, then modifiers.
    return "{\"keyCode\":" + QByteArray::number(keyCode) + ",\"modifiers\":" + QByteArray::number(modifiers) + '}';
}

std::optional<KeyCombo> KeyCombo::decoded(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed text, or a top level that is not an object (an array, say), gives nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<KeyCombo> KeyCombo::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto keyCode = unsigned32(object.value("keyCode"_L1));
    const auto modifiers = unsigned32(object.value("modifiers"_L1));
    // A missing member reads as undefined, not as a number, so both must be present; zero is
    // accepted.
    if (!keyCode || !modifiers)
        return std::nullopt;
    return KeyCombo { *keyCode, *modifiers };
}

QString KeyCombo::keyName(quint32 keyCode, KeyboardLayout *layout)
{
    // Fixed names come first, so 49 shows as Space and 36 as ↩ whatever the layout.
    for (const NamedKey &key : namedKeys) {
        if (key.keyCode == keyCode)
            return QString::fromUtf16(key.text);
    }
    if (const auto character = translatedCharacter(keyCode, layout))
        return character->toUpper();
    // With no layout or no character, code 200 shows as #200.
    return u"#"_s + QString::number(keyCode);
}

std::optional<QString> KeyCombo::translatedCharacter(quint32 keyCode, KeyboardLayout *layout)
{
    // Recorded keys always fit 16 bits; a larger stored code can only come
    // from a hand-edited value and is shown by number.
    if (keyCode > 0xFFFF)
        return std::nullopt;
    if (!layout)
        return std::nullopt;
    auto character = layout->characterForKeyCode(keyCode);
    // An empty character counts as none, so the caller falls back to the number.
    if (!character || character->isEmpty())
        return std::nullopt;
    return character;
}

// Each of the four ModifierFlags bits maps to one Carbon bit; flags with none of them give 0.
quint32 KeyCombo::carbonModifiers(quint64 flags)
{
    quint32 result = 0;
    if (flags & ModifierFlags::command)
        result |= cmdKey;
    if (flags & ModifierFlags::shift)
        result |= shiftKey;
    if (flags & ModifierFlags::option)
        result |= optionKey;
    if (flags & ModifierFlags::control)
        result |= controlKey;
    return result;
}

size_t qHash(const KeyCombo &combo, size_t seed) noexcept
{
    // Hashes both fields, matching the defaulted equality.
    return qHashMulti(seed, combo.keyCode, combo.modifiers);
}
