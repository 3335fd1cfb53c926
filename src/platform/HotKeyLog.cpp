/*
 * Defines the hot key logging category, showing info messages and above by default.
 */
#include "HotKeyLog.h"

Q_LOGGING_CATEGORY(lcHotKeys, "tralvento.hotkeys", QtInfoMsg)
