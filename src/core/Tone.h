#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// In a meta-object namespace so that properties of these types reach QML
// with their case names.
namespace Vocabulary {
Q_NAMESPACE

enum class Tone {
    shorter,
    normal,
    roast,
};
Q_ENUM_NS(Tone)

enum class Direction {
    toHuman,
    toCorporate,
};
Q_ENUM_NS(Direction)

}

using Vocabulary::Direction;
using Vocabulary::Tone;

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
