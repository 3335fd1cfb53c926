#include "LibsecretSecretStore.h"
#include "OllamaOnDeviceModel.h"
#include "Platform.h"
#include "TranslateCommand.h"
#include "XdgAutostartLoginItem.h"

#include <QCoreApplication>

// `tralvento translate`, started by the launcher: Qt Core and Network, the
// settings and the key store, and no graphical library at all.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibsecretSecretStore secretStore;
    XdgAutostartLoginItem loginItems;
    OllamaOnDeviceModel onDeviceModel;
    PlatformServices &services = Platform::services();
    services.secretStore = &secretStore;
    services.loginItems = &loginItems;
    services.onDeviceModel = &onDeviceModel;
    // argv: the launcher's name, "translate", then the command's own.
    const int exitCode = runTranslateCommand(app.arguments().mid(2));
    services = PlatformServices();
    return exitCode;
}
