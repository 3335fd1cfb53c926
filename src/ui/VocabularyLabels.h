#pragma once

#include "Tone.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The display texts of tones and directions, for the views.
class VocabularyLabels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Every tone, in the order the pickers offer them.
    Q_PROPERTY(QList<int> tones READ tones CONSTANT)

public:
    explicit VocabularyLabels(QObject *parent = nullptr);

    static QList<int> tones();

    Q_INVOKABLE static QString toneLabel(Vocabulary::Tone tone);
    Q_INVOKABLE static QString toneShortLabel(Vocabulary::Tone tone);
    // The empty text for a tone without an emoji.
    Q_INVOKABLE static QString toneEmoji(Vocabulary::Tone tone);
    Q_INVOKABLE static QString directionLabel(Vocabulary::Direction direction);
};
