#pragma once

#include "KeyboardLayout.h"

#include <QHash>
#include <QList>

// A keyboard whose native key codes are the keys themselves
// (nativeKeyCode()), with the characters it is given, remembering what it
// was asked.
class FakeKeyboardLayout : public KeyboardLayout
{
    Q_OBJECT

public:
    using KeyboardLayout::KeyboardLayout;

    // The native key code of `key` on this keyboard; never 0.
    static quint32 nativeKeyCode(QKeyCombination key);

    void setCharacter(QKeyCombination key, const QString &text) { m_characters.insert(key.toCombined(), text); }

    std::optional<QString> characterForKey(QKeyCombination key) override;
    std::optional<QKeyCombination> keyForNativeKey(quint32 nativeKeyCode) override;

    QList<QKeyCombination> asked;

private:
    QHash<int, QString> m_characters;
};
