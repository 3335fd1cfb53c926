#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QKeyCombination>

#include <optional>

// The global shortcut as the settings file keeps it, {"keyCode":17,"modifiers":2304},
// and its one conversion to and from a QKeyCombination. The numbers are kept
// exactly as read, so a value written back is the value that was there.
class StoredShortcut
{
public:
    // The stored form of a combination; nullopt for a key it has no code for.
    // Only Ctrl, Shift, Alt and Meta are stored; KeypadModifier belongs to the
    // key, other modifiers are dropped.
    static std::optional<StoredShortcut> from(QKeyCombination combination);

    // An object with both members, each an integer in the unsigned 32-bit
    // range; other members are ignored.
    static std::optional<StoredShortcut> decoded(const QByteArray &json);
    static std::optional<StoredShortcut> fromJson(const QJsonValue &value);

    // The combination stored; nullopt when the key code names no key.
    // Modifier bits without a meaning are left out of it.
    std::optional<QKeyCombination> combination() const;

    // Compact, keyCode first.
    QByteArray encoded() const;

    quint32 keyCode() const { return m_keyCode; }
    quint32 modifiers() const { return m_modifiers; }

    friend bool operator==(const StoredShortcut &, const StoredShortcut &) = default;

private:
    StoredShortcut(quint32 keyCode, quint32 modifiers) : m_keyCode(keyCode), m_modifiers(modifiers) { }

    quint32 m_keyCode = 0;
    quint32 m_modifiers = 0;
};
