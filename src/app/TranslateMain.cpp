#include "LibsecretSecretStore.h"
#include "LocalModelEndpoint.h"
#include "LocalModelService.h"
#include "Platform.h"
#include "TranslateCommand.h"
#include "XdgAutostartLoginItem.h"

#include <QCoreApplication>

#include <memory>

// `tralvento translate`, started by the launcher: Qt Core and Network, the
// settings and the key store, and no graphical library at all.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibsecretSecretStore secretStore;
    XdgAutostartLoginItem loginItems;
    const auto localModel = std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment());
    LocalModelService::setCurrent(localModel);
    PlatformServices &services = Platform::services();
    services.secretStore = &secretStore;
    services.loginItems = &loginItems;
    // argv: the launcher's name, "translate", then the command's own.
    const int exitCode = runTranslateCommand(app.arguments().mid(2));
    services = PlatformServices();
    return exitCode;
}
