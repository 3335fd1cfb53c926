#include "LibsecretSecretStore.h"
#include "OllamaOnDeviceModel.h"
#include "TranslateCommand.h"
#include "XdgAutostartEntry.h"

#include <QCoreApplication>

// `tralvento translate`, started by the launcher: Qt Core and Network, the
// settings and the key store, and no graphical library at all.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibsecretSecretStore secretStore;
    XdgAutostartEntry autostart;
    OllamaOnDeviceModel onDeviceModel;
    PlatformServices services;
    services.secretStore = &secretStore;
    services.autostart = &autostart;
    services.onDeviceModel = &onDeviceModel;
    // argv: the launcher's name, "translate", then the command's own.
    return runTranslateCommand(app.arguments().mid(2), services);
}
