#pragma once

#include "Tone.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The named colours every view shares. Some follow the desktop's light or
// dark appearance; the pastels are the same in both. Whoever makes the QML
// engine keeps `dark` in step with the desktop (themeOf() finds the engine's
// instance); every colour notifies with it, so bound colours update live.
//
// One instance per QML engine, owned by the engine.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)

    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor material READ material NOTIFY darkChanged)
    Q_PROPERTY(QColor inset READ inset NOTIFY darkChanged)
    Q_PROPERTY(QColor stroke READ stroke NOTIFY darkChanged)
    Q_PROPERTY(QColor strongStroke READ strongStroke NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY darkChanged)

    Q_PROPERTY(QColor human READ human CONSTANT)
    Q_PROPERTY(QColor humanText READ humanText CONSTANT)
    Q_PROPERTY(QColor lavender READ lavender CONSTANT)
    Q_PROPERTY(QColor lavenderText READ lavenderText CONSTANT)
    Q_PROPERTY(QColor roastStart READ roastStart CONSTANT)
    Q_PROPERTY(QColor roastEnd READ roastEnd CONSTANT)
    Q_PROPERTY(QColor roastText READ roastText CONSTANT)
    Q_PROPERTY(QColor shorterFill READ shorterFill CONSTANT)

public:
    // The QML engine's singleton factory.
    static Theme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool dark() const { return m_dark; }
    void setDark(bool dark);

    QColor windowBackground() const;
    // The plain fill that stands in for a translucent window material.
    QColor material() const;
    QColor inset() const;
    QColor stroke() const;
    QColor strongStroke() const;
    QColor primaryText() const;
    QColor secondaryText() const;

    static QColor human();
    static QColor humanText();
    static QColor lavender();
    static QColor lavenderText();
    static QColor roastStart();
    static QColor roastEnd();
    static QColor roastText();
    static QColor shorterFill();

    // The solid fill of a result card; for roast, whose card is a gradient
    // from roastStart to roastEnd, its first colour.
    Q_INVOKABLE static QColor resultFill(Vocabulary::Tone tone);
    Q_INVOKABLE static bool resultFillIsGradient(Vocabulary::Tone tone) { return tone == Tone::roast; }
    Q_INVOKABLE static QColor resultText(Vocabulary::Tone tone);

Q_SIGNALS:
    void darkChanged();

private:
    explicit Theme(QObject *parent = nullptr);

    bool m_dark = false;
};
