/*
 * Sets QT_NO_GLIB to "1" while the object lives, then restores the earlier value, or unsets the
 * variable if it had none.
 */
#include "MainThreadWithoutGlib.h"

#include <QtGlobal>

namespace {
constexpr char noGlib[] = "QT_NO_GLIB";
}

MainThreadWithoutGlib::MainThreadWithoutGlib()
{
    if (qEnvironmentVariableIsSet(noGlib)) {
        m_previous = qgetenv(noGlib);
    }
    qputenv(noGlib, "1");
}

MainThreadWithoutGlib::~MainThreadWithoutGlib()
{
    if (m_previous) {
        qputenv(noGlib, *m_previous);
    } else {
        qunsetenv(noGlib);
    }
}
