#include "AtspiAccessibility.h"
#include "CaptureCommand.h"
#include "ClipboardKeeper.h"
#include "LibsecretSecretStore.h"
#include "Platform.h"
#include "ReplaceCommand.h"
#include "TranslateCommand.h"
#include "UnavailableOnDeviceModel.h"
#include "X11Clipboard.h"
#include "X11KeyEvents.h"
#include "X11Workspace.h"
#include "XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

const char usage[] = "Usage: tralvento <command> [options]\n"
                     "\n"
                     "Commands:\n"
                     "  translate   Translate text between corporate speak and plain words.\n"
                     "  capture     Print the text selected in the front application.\n"
                     "  replace     Paste text over the selection in the front application.\n"
                     "\n"
                     "Run 'tralvento <command> --help' for a command's options.\n";

// Asked for help: standard output and success; otherwise a usage error.
int printUsage(bool asked)
{
    QTextStream(asked ? stdout : stderr) << usage;
    return asked ? 0 : 2;
}

QStringList commandArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

// Runs a command that works with other programs' windows and the clipboard:
// on the X11 display, with the X11 platform installed.
int runOnDisplay(int argc, char *argv[], const std::function<QCoro::Task<int>()> &command)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QTextStream(stderr) << "tralvento: this command needs an X11 display\n";
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    X11Clipboard clipboard;
    X11KeyEvents keyEvents;
    X11Workspace workspace;
    AtspiAccessibility accessibility;
    PlatformServices &services = Platform::services();
    services.clipboard = &clipboard;
    services.keyEvents = &keyEvents;
    services.workspace = &workspace;
    services.accessibility = &accessibility;

    // Started from the running loop, so that a command that ends at once
    // still ends it.
    QTimer::singleShot(0, &app, [&] { QCoro::connect(command(), &app, [](int exitCode) { QCoreApplication::exit(exitCode); }); });
    const int exitCode = QCoreApplication::exec();
    services = PlatformServices();
    return exitCode;
}

template<typename Command>
int runDisplayCommand(int argc, char *argv[])
{
    Command command;
    if (const std::optional<int> exitCode = command.parse(commandArguments(argc, argv))) {
        return *exitCode;
    }
    return runOnDisplay(argc, argv, [&] { return command.run(); });
}

}

// The composition root: the only place where the real platform is wired in.
int main(int argc, char *argv[])
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Each command creates the application object it needs (a display only
    // where the command needs one), installs the platform services it uses
    // into Platform::services(), and runs.
    if (command == QLatin1String("translate")) {
        QCoreApplication app(argc, argv);
        LibsecretSecretStore secretStore;
        XdgAutostartLoginItem loginItems;
        UnavailableOnDeviceModel onDeviceModel;
        PlatformServices &services = Platform::services();
        services.secretStore = &secretStore;
        services.loginItems = &loginItems;
        services.onDeviceModel = &onDeviceModel;
        const int exitCode = runTranslateCommand(app.arguments().mid(2));
        services = PlatformServices();
        return exitCode;
    }
    if (command == CaptureCommand::name()) {
        return runDisplayCommand<CaptureCommand>(argc, argv);
    }
    if (command == ReplaceCommand::name()) {
        return runDisplayCommand<ReplaceCommand>(argc, argv);
    }
    // Internal: started by the two commands above to go on serving the
    // clipboard they put back.
    if (command == ClipboardKeeper::commandName() && argc == 3) {
        const QString handOverFile = QString::fromLocal8Bit(argv[2]);
        return runOnDisplay(argc, argv, [&] { return ClipboardKeeper::keep(Platform::services().clipboard, handOverFile); });
    }
    return printUsage(argc == 1 || command == QLatin1String("--help") || command == QLatin1String("-h"));
}
