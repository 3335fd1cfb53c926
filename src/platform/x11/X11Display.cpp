/*
 * Checks before Qt starts that $DISPLAY is set and a connection to it opens, giving a readable
 * reason when not.
 */
#include "X11Display.h"

#include "X11Support.h"

namespace X11Display {

std::optional<QString> problem()
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        return QStringLiteral("DISPLAY is not set");
    }
    if (!X11::PrivateConnection().isValid()) {
        return QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(name));
    }
    return std::nullopt;
}

}
