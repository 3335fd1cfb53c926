#pragma once

#include <QList>
#include <QString>

#include <optional>

enum class Tone {
    shorter,
    normal,
    roast,
};

enum class Direction {
    toHuman,
    toCorporate,
};

namespace Tones {
QList<Tone> all();
QString rawValue(Tone tone);
// Exact, case-sensitive match of a raw value.
std::optional<Tone> fromRawValue(const QString &rawValue);
QString label(Tone tone);
QString shortLabel(Tone tone);
std::optional<QString> emoji(Tone tone);
}

namespace Directions {
QList<Direction> all();
QString rawValue(Direction direction);
std::optional<Direction> fromRawValue(const QString &rawValue);
QString label(Direction direction);
Direction flipped(Direction direction);
}
