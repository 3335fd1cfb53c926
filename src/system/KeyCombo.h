#pragma once

#include "CarbonModifiers.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

class KeyboardLayout;

// The global shortcut: one key (a positional key code, 17 = T, 49 = Space)
// plus modifier keys as a Carbon-style bit mask.
struct KeyCombo
{
    static constexpr quint32 cmdKey = CarbonModifiers::cmdKey;
    static constexpr quint32 shiftKey = CarbonModifiers::shiftKey;
    static constexpr quint32 optionKey = CarbonModifiers::optionKey;
    static constexpr quint32 controlKey = CarbonModifiers::controlKey;

    quint32 keyCode = 0;
    quint32 modifiers = 0;

    friend bool operator==(const KeyCombo &, const KeyCombo &) = default;

    // The texts shown as key caps: "Ctrl", "Alt", "Shift", "Super" (those
    // present, for the Command, Option, Shift and Control bits), then the key.
    // `layout` (may be null) says what the key types.
    QStringList symbols(KeyboardLayout *layout) const;

    // The stored form: {"keyCode":…,"modifiers":…}, compact.
    QByteArray encoded() const;
    static std::optional<KeyCombo> decoded(const QByteArray &json);
    static std::optional<KeyCombo> fromJson(const QJsonValue &value);

    // The text of one key: a fixed name, else the character `layout` types
    // (upper-cased), else "#" and the code.
    static QString keyName(quint32 keyCode, KeyboardLayout *layout);

    // The Carbon mask of a set of ModifierFlags bits; other flags dropped.
    static quint32 carbonModifiers(quint64 flags);

private:
    static std::optional<QString> translatedCharacter(quint32 keyCode, KeyboardLayout *layout);
};

size_t qHash(const KeyCombo &combo, size_t seed = 0) noexcept;
