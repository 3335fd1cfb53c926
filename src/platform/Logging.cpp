/*
 * Defines the categories declared in the header, each with QtInfoMsg as its default level, so
 * debug messages stay off until logging rules enable them.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcHotKeys, "tralvento.hotkeys", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "tralvento.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReplace, "tralvento.replace", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProvider, "tralvento.provider", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLocalModel, "tralvento.localmodel", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDBus, "tralvento.dbus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "tralvento.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSecretStore, "tralvento.secretstore", QtInfoMsg)
