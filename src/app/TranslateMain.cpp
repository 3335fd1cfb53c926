#include "LibsecretSecretStore.h"
#include "LocalModelEndpoint.h"
#include "LocalModelService.h"
#include "TranslateCommand.h"
#include "XdgAutostartEntry.h"

#include <QCoreApplication>

#include <memory>

// `tralvento translate`, started by the launcher: Qt Core and Network, the
// settings and the key store, and no graphical library at all.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibsecretSecretStore secretStore;
    XdgAutostartEntry autostart;
    // argv: the launcher's name, "translate", then the command's own.
    return runTranslateCommand(
        app.arguments().mid(2), secretStore, autostart, std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment()));
}
