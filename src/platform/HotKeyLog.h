#pragma once

#include <QLoggingCategory>

// The global shortcut's way through the desktop: which service holds it,
// what it answered, each press (QT_LOGGING_RULES="tralvento.hotkeys.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)
