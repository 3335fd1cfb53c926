#pragma once

#include <QStringList>

#include <memory>

class AutostartService;
class LocalModelService;
class SecretStore;

// `tralvento translate`: translates the arguments (or standard input) the
// way the translation panel does and prints the result. `arguments` are
// those after "translate"; a QCoreApplication must exist. The settings are
// read with `secretStore` and `autostart`; `localModel` serves the local
// model provider.
// Exit status: 0 done (or blank text), 1 translation failed, 2 usage error.
int runTranslateCommand(
    const QStringList &arguments, SecretStore &secretStore, AutostartService &autostart, std::shared_ptr<LocalModelService> localModel);
