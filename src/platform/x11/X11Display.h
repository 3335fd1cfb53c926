#pragma once

#include <QString>

#include <optional>

// Whether the X server named by $DISPLAY answers. Asked before Qt opens it,
// which would abort the program instead of saying why.
namespace X11Display {
// Why no X11 display can be used ("DISPLAY is not set", "cannot open display
// :5"), or nothing when one answers.
std::optional<QString> problem();
}
