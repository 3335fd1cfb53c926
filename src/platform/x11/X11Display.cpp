#include "X11Display.h"

#include <xcb/xcb.h>

namespace X11Display {

std::optional<QString> problem()
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        return QStringLiteral("DISPLAY is not set");
    }
    xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(name));
    }
    return std::nullopt;
}

}
