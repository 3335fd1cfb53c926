#include "X11KeyCodes.h"

#include "KeyCodeTable.h"

namespace X11KeyCodes {

std::optional<quint8> toX11(quint32 keyCode)
{
    return KeyCodeTable::toX11(keyCode);
}

std::optional<quint32> fromX11(quint8 x11KeyCode)
{
    return KeyCodeTable::fromX11(x11KeyCode);
}

}
