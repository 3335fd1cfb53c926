/*
 * A native code is the combined key value itself, so keyForNativeKey() reverses nativeKeyCode().
 * characterForKey() logs each key and answers only for keys given to setCharacter().
 */
#include "FakeKeyboardLayout.h"

quint32 FakeKeyboardLayout::nativeKeyCode(QKeyCombination key)
{
    return quint32(key.toCombined());
}

std::optional<QString> FakeKeyboardLayout::characterForKey(QKeyCombination key)
{
    asked.append(key);
    const auto character = m_characters.constFind(key.toCombined());
    return character == m_characters.constEnd() ? std::nullopt : std::optional(*character);
}

std::optional<QKeyCombination> FakeKeyboardLayout::keyForNativeKey(quint32 nativeKeyCode)
{
    // A code of 0 maps to no key.
    if (nativeKeyCode == 0) {
        return std::nullopt;
    }
    return QKeyCombination::fromCombined(int(nativeKeyCode));
}
