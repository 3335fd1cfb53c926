/*
 * Supplies the palette the views share. Colours that follow the light or dark appearance are
 * worked out on each read from a pair of packed RGB values chosen by m_dark. The pastel and
 * per-tone result colours are static and the same in both appearances. setDark emits darkChanged
 * only on a real change, and that one signal is the notify signal of every appearance-dependent
 * colour property.
 */
#include "Theme.h"

#include <QQmlEngine>

namespace {

// Unpacks a 0xRRGGBB value byte by byte: 0x102030 gives red 0x10, green 0x20 and blue 0x30. alpha
// is a fraction from 0 to 1, so 0.08 gives a mostly transparent stroke.
QColor rgb(quint32 value, qreal alpha = 1.0)
{
    QColor color = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}

}

Theme::Theme(QObject *parent) : QObject(parent)
{
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    return new Theme;
}

void Theme::setDark(bool dark)
{
    // An unchanged value returns before the signal, so bound colours are not re-read for nothing.
    if (m_dark == dark) {
        return;
    }
    m_dark = dark;
    Q_EMIT darkChanged();
}

QColor Theme::windowBackground() const
{
    return m_dark ? rgb(0x131417) : rgb(0xF3F3F6);
}

QColor Theme::material() const
{
    return m_dark ? rgb(0x1B1C20) : rgb(0xF7F7F9);
}

QColor Theme::inset() const
{
    return m_dark ? rgb(0x16171A) : rgb(0xF6F6F9);
}

QColor Theme::stroke() const
{
    return m_dark ? rgb(0xFFFFFF, 0.08) : rgb(0x000000, 0.08);
}

QColor Theme::strongStroke() const
{
    return m_dark ? rgb(0xFFFFFF, 0.16) : rgb(0x000000, 0.14);
}

QColor Theme::primaryText() const
{
    return m_dark ? rgb(0xF5F5F7) : rgb(0x1D1D1F);
}

QColor Theme::secondaryText() const
{
    return m_dark ? rgb(0xA3A6AE) : rgb(0x5E6068);
}

QColor Theme::human()
{
    return rgb(0xE3F2CC);
}

QColor Theme::humanText()
{
    return rgb(0x1C2413);
}

QColor Theme::lavender()
{
    return rgb(0xCEC8FF);
}

QColor Theme::lavenderText()
{
    return rgb(0x1D1838);
}

QColor Theme::roastStart()
{
    return rgb(0xFFE6D7);
}

QColor Theme::roastEnd()
{
    return rgb(0xF7CFD4);
}

QColor Theme::roastText()
{
    return rgb(0x3A1712);
}

QColor Theme::shorterFill()
{
    return rgb(0xE6E2FF);
}

QColor Theme::resultFill(Tone tone)
{
    // Shorter and normal have solid fills. Roast returns only its first gradient stop, so a caller
    // drawing the gradient also needs roastEnd.
    switch (tone) {
    case Tone::shorter:
        return shorterFill();
    case Tone::normal:
        return human();
    case Tone::roast:
        return roastStart();
    }
    // Reached only with a Tone value that none of the three cases match. The empty return after it
    // keeps the function well-formed.
    Q_UNREACHABLE();
    return {};
}

QColor Theme::resultText(Tone tone)
{
    switch (tone) {
    case Tone::shorter:
        return lavenderText();
    case Tone::normal:
        return humanText();
    case Tone::roast:
        return roastText();
    }
    Q_UNREACHABLE();
    return {};
}
