#pragma once

#include "PlatformServices.h"

#include <QStringList>

// `tralvento translate`: translates the arguments (or standard input) the
// way the translation panel does and prints the result. `arguments` are
// those after "translate"; a QCoreApplication must exist. Uses the secret
// store, the autostart service and the local model of `services`.
// Exit status: 0 done (or blank text), 1 translation failed, 2 usage error.
int runTranslateCommand(const QStringList &arguments, const PlatformServices &services);
