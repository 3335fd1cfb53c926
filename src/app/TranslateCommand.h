#pragma once

#include <QStringList>

// `tralvento translate`: translates the arguments (or standard input) the
// way the translation panel does and prints the result. `arguments` are
// those after "translate"; a QCoreApplication must exist.
// Exit status: 0 done (or blank text), 1 translation failed, 2 usage error.
int runTranslateCommand(const QStringList &arguments);
