/*
 * Maps the Tone and Direction enums to the raw strings they are stored as, back again, and to the
 * labels shown to the user. Each fromRawValue walks all() and compares with rawValue, so a case
 * needs an entry in all() to be parsed back.
 */
#include "Tone.h"

namespace Tones {

QList<Tone> all()
{
    // The order of this list is the order fromRawValue compares in; a case left out could be
    // written by rawValue but never read back.
    return { Tone::shorter, Tone::normal, Tone::roast };
}

QString rawValue(Tone tone)
{
    switch (tone) {
    case Tone::shorter:
        return QStringLiteral("shorter");
    case Tone::normal:
        return QStringLiteral("normal");
    case Tone::roast:
        return QStringLiteral("roast");
    }
    // Every case returns above, so only a value outside the enum's three cases could get here.
    Q_UNREACHABLE();
    return {};
}

std::optional<Tone> fromRawValue(const QString &value)
{
    for (const Tone tone : all()) {
        // For example, "roast" yields Tone::roast, while the label "Roast mode" yields nullopt.
        if (rawValue(tone) == value) {
            return tone;
        }
    }
    return std::nullopt;
}

QString label(Tone tone)
{
    switch (tone) {
    case Tone::shorter:
        return QStringLiteral("Shorter");
    case Tone::normal:
        return QStringLiteral("Normal");
    case Tone::roast:
        return QStringLiteral("Roast mode");
    }
    Q_UNREACHABLE();
    return {};
}

QString shortLabel(Tone tone)
{
    // Only roast gets a shorter text than its label ("Roast" instead of "Roast mode"); the others
    // reuse label().
    return tone == Tone::roast ? QStringLiteral("Roast") : label(tone);
}

std::optional<QString> emoji(Tone tone)
{
    if (tone == Tone::roast) {
        return QStringLiteral("🔥");
    }
    return std::nullopt;
}

}

namespace Directions {

QList<Direction> all()
{
    return { Direction::toHuman, Direction::toCorporate };
}

QString rawValue(Direction direction)
{
    return direction == Direction::toHuman ? QStringLiteral("toHuman") : QStringLiteral("toCorporate");
}

std::optional<Direction> fromRawValue(const QString &value)
{
    for (const Direction direction : all()) {
        if (rawValue(direction) == value) {
            return direction;
        }
    }
    return std::nullopt;
}

QString label(Direction direction)
{
    return direction == Direction::toHuman ? QStringLiteral("Corporate → Human") : QStringLiteral("Human → Corporate");
}

Direction flipped(Direction direction)
{
    // Flipping twice gives back the direction passed in.
    return direction == Direction::toHuman ? Direction::toCorporate : Direction::toHuman;
}

}
