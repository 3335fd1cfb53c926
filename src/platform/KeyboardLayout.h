#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <optional>

// The keyboard and its active layout, asked what a key is and what it types.
// Keys are named as shortcuts name them: by their place on the keyboard (the
// character keys by what they type on a US layout, the others by their
// labels), KeypadModifier marking the keypad's keys. On another layout a key
// keeps its name and types what that layout puts there.
class KeyboardLayout : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The text `key` types with no modifier held, in the current layout.
    // Absent when the keyboard has no such key, it types nothing on its own
    // (a dead key) or no layout can be read.
    virtual std::optional<QString> characterForKey(QKeyCombination key) = 0;

    // The key a key event came from, by its native key code
    // (QKeyEvent::nativeScanCode()); absent for a key without a name.
    virtual std::optional<QKeyCombination> keyForNativeKey(quint32 nativeKeyCode) = 0;
};
