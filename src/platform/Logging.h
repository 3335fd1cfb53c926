#pragma once

#include <QLoggingCategory>

// One category per area, named "tralvento.<area>". Warnings show by default;
// debug messages, which say where a failure would otherwise pass in silence,
// only once turned on (QT_LOGGING_RULES="tralvento.*=true"). No message
// carries the API key or the user's text.
Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
Q_DECLARE_LOGGING_CATEGORY(lcReplace)
Q_DECLARE_LOGGING_CATEGORY(lcProvider)
Q_DECLARE_LOGGING_CATEGORY(lcLocalModel)
Q_DECLARE_LOGGING_CATEGORY(lcDBus)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcSecretStore)
