/*
 * Declines every registration, leaving shortcuts to the desktop.
 */
#include "ManualHotKeyBackend.h"

bool ManualHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    Q_UNUSED(name)
    Q_UNUSED(combination)
    return false;
}
