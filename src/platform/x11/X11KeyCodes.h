#pragma once

#include <QtGlobal>

#include <optional>

// X11 key codes of the positional key codes shortcuts use, and back. The same
// table as KeyCodeTable; this name is what the X11 code reads naturally.
namespace X11KeyCodes {

std::optional<quint8> toX11(quint32 keyCode);
std::optional<quint32> fromX11(quint8 x11KeyCode);

}
