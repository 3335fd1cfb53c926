/*
 * Static adapters that pass a tone or direction on to the Tones and Directions helpers and return
 * their display text for QML.
 */
#include "VocabularyLabels.h"

VocabularyLabels::VocabularyLabels(QObject *parent) : QObject(parent)
{
}

QList<int> VocabularyLabels::tones()
{
    QList<int> tones;
    // QML gets the tones as plain ints, in the order Tones::all() yields them.
    for (const Tone tone : Tones::all()) {
        tones.append(int(tone));
    }
    return tones;
}

QString VocabularyLabels::toneLabel(Tone tone)
{
    return Tones::label(tone);
}

QString VocabularyLabels::toneShortLabel(Tone tone)
{
    return Tones::shortLabel(tone);
}

QString VocabularyLabels::toneEmoji(Tone tone)
{
    // A tone without an emoji yields an empty string, not a missing value.
    return Tones::emoji(tone).value_or(QString());
}

QString VocabularyLabels::directionLabel(Direction direction)
{
    return Directions::label(direction);
}
