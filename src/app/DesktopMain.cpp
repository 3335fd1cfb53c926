#include "AppState.h"
#include "BusTranslateEntry.h"
#include "CaptureCommand.h"
#include "ClipboardKeeper.h"
#include "KeystrokeGrant.h"
#include "LocalModelEndpoint.h"
#include "LocalModelService.h"
#include "MainThreadWithoutGlib.h"
#include "PlatformChoice.h"
#include "PlatformParts.h"
#include "PopoverWindow.h"
#include "PrimarySelectionAccessibility.h"
#include "ReplaceCommand.h"
#include "ResidentParts.h"
#include "ServiceCommand.h"
#include "SessionBusService.h"
#include "SessionPlatform.h"
#include "SettingsStore.h"
#include "SettingsWindow.h"
#include "TranslationPanelController.h"
#include "TrayIcon.h"
#include "TriggerCommand.h"

#include <QApplication>
#include <QCoroTask>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace {

const char needsDisplay[] = "tralvento: this command needs an X11 display\n";
// How the autostart entry starts us: never a window, and nothing at all when
// Tralvento already runs.
const char autostartOption[] = "--autostart";

QStringList commandArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 2; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

using DisplayCommand = std::function<QCoro::Task<int>(const PlatformServices &)>;
using Reach = SessionPlatform::Reach;

// Runs a command that works with other programs' windows and the clipboard,
// with the services of the session's platform: Wayland's in a Wayland
// session, else the X11 display's.
int runOnDisplay(int argc, char *argv[], Reach reach, const DisplayCommand &command)
{
    const PlatformChoice::DisplayChoice choice = PlatformChoice::displayServer(qEnvironmentVariable("TRALVENTO_PLATFORM"),
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), !qEnvironmentVariableIsEmpty("DISPLAY"));
    const PlatformChoice::DisplayServer server = choice.server.value_or(PlatformChoice::DisplayServer::x11);
    if (SessionPlatform::displayProblem(server)) {
        QTextStream(stderr) << needsDisplay;
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", server == PlatformChoice::DisplayServer::wayland ? "wayland" : "xcb");
    std::optional<MainThreadWithoutGlib> withoutGlib(std::in_place);
    QGuiApplication app(argc, argv);
    withoutGlib.reset();
    const std::unique_ptr<CommandPlatform> platform = SessionPlatform::command(server, reach);
    auto prepareAndRun = [&]() -> QCoro::Task<int> {
        co_await platform->prepare();
        QCoro::Task<int> running = command(platform->services());
        const int exitCode = co_await std::move(running);
        co_await platform->finish();
        co_return exitCode;
    };
    // Started from the running loop, so that a command that ends at once
    // still ends it.
    QTimer::singleShot(0, &app, [&] { QCoro::connect(prepareAndRun(), &app, [](int exitCode) { QCoreApplication::exit(exitCode); }); });
    return QCoreApplication::exec();
}

template<typename Command>
int runDisplayCommand(int argc, char *argv[], Reach reach)
{
    Command command;
    if (const std::optional<int> exitCode = command.parse(commandArguments(argc, argv))) {
        return *exitCode;
    }
    return runOnDisplay(argc, argv, reach, [&](const PlatformServices &services) { return command.run(services); });
}

template<typename Command>
int runBusCommand(int argc, char *argv[])
{
    Command command;
    if (const std::optional<int> exitCode = command.parse(commandArguments(argc, argv))) {
        return *exitCode;
    }
    QCoreApplication app(argc, argv);
    const std::unique_ptr<SessionBusService> bus = SessionPlatform::sessionBus();
    return command.run(*bus);
}

// SIGTERM, SIGINT and SIGHUP (the terminal we were started from closing)
// end the event loop, so the bus name, the hot key and a keyboard grab are
// given back and the clipboard we serve is handed on.
int signalPipe[2] = { -1, -1 };

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication &app)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        // Taken out, so that the notifier fires once for each signal.
        char byte = 0;
        [[maybe_unused]] const ssize_t taken = read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Started under nohup, we stay when the terminal goes.
    struct sigaction inherited
    {
    };
    if (sigaction(SIGHUP, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &action, nullptr);
    }
}

enum class Start {
    byUser,
    atLogin,
};

// Wayland in a Wayland session, X11 otherwise, as TRALVENTO_PLATFORM may force.
std::optional<PlatformChoice::DisplayServer> chooseDisplayServer()
{
    const PlatformChoice::DisplayChoice choice = PlatformChoice::displayServer(qEnvironmentVariable("TRALVENTO_PLATFORM"),
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), !qEnvironmentVariableIsEmpty("DISPLAY"));
    if (!choice.server) {
        QTextStream(stderr) << "tralvento: Tralvento needs a Wayland or X11 display (" << choice.problem << ")\n";
        return std::nullopt;
    }
    if (*choice.server == PlatformChoice::DisplayServer::wayland) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        return choice.server;
    }
    if (const std::optional<QString> problem = SessionPlatform::displayProblem(*choice.server)) {
        QTextStream(stderr) << "tralvento: Tralvento needs an X11 display (" << *problem << ")\n";
        return std::nullopt;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return choice.server;
}

int runResident(int argc, char *argv[], Start start)
{
    const std::optional<PlatformChoice::DisplayServer> displayServer = chooseDisplayServer();
    if (!displayServer) {
        return 1;
    }
    // Blocks of 1 MiB and more get pages of their own, returned when freed.
    // By default glibc keeps freed blocks up to the largest it has seen freed
    // (up to 32 MiB) for reuse, and one large request from a peer on the bus
    // would leave the program that much bigger for good.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // The software scene graph needs a third of the memory of OpenGL on a
    // software rasteriser, and the views are small.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Our windows are small and change in small pieces: sending the changed
    // rectangles to the X server costs less than the shared-memory image that
    // Qt makes anew at every resize, which the panel goes through once a line
    // while an answer streams in. Programs started from here choose for
    // themselves.
    const bool withoutSharedImages = *displayServer == PlatformChoice::DisplayServer::x11 && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (withoutSharedImages) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    std::optional<MainThreadWithoutGlib> withoutGlib(std::in_place);
    QApplication app(argc, argv);
    withoutGlib.reset();
    if (withoutSharedImages) {
        qunsetenv("QT_XCB_NO_MITSHM");
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tralvento.Tralvento"));

    const std::unique_ptr<SessionBusService> sessionBus = SessionPlatform::sessionBus();
    SessionBusService &bus = *sessionBus;
    if (!bus.claim()) {
        if (!SessionPlatform::hasSessionBus()) {
            QTextStream(stderr) << "tralvento: Tralvento needs a D-Bus session bus, and none answers\n";
            return 1;
        }
        if (start == Start::atLogin) {
            return 0;
        }
        // Started from a launcher on Wayland: the desktop's permission to
        // take the focus, which only the instance that shows a window can use.
        if (bus.callReopen(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"))) {
            return 0;
        }
        QTextStream(stderr) << "tralvento: another Tralvento holds the session bus name but does not answer\n";
        return 1;
    }
    quitOnSignals(app);
    const bool wayland = *displayServer == PlatformChoice::DisplayServer::wayland;
    // The icon first: it is what the user waits to see. On Wayland only
    // StatusNotifierItem is a tray, and Qt looks for one only once.
    TrayIcon tray = wayland ? TrayIcon(SessionPlatform::trayHostQuery()) : TrayIcon();
    tray.show();

    SessionPlatform::ResidentOptions options;
    options.sessionBus = &bus;
    options.autostartArguments = { QLatin1String(autostartOption) };
    options.triggerArguments = { TriggerCommand::name() };
    options.primarySelectionFallback = [](Accessibility &accessibility, PrimarySelectionFallback::FocusedProcess focusedProcess,
                                           PrimarySelectionFallback::PrimaryText primaryText) {
        return std::make_unique<PrimarySelectionAccessibility>(accessibility, std::move(focusedProcess), std::move(primaryText));
    };
    const std::unique_ptr<ResidentPlatform> platform = SessionPlatform::resident(*displayServer, options);
    const auto localModel = std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment());
    const PlatformServices services = platform->services();
    int exitCode = 0;
    {
        ResidentParts parts(SettingsStore::defaultSettingsPath(), PlatformParts::resident(services, localModel));
        AppState &state = parts.state;
        TranslationPanelController &panel = parts.panel;
        if (platform->panelTakesFocus()) {
            panel.setFocusMode(TranslationPanelController::FocusMode::takesFocus);
        }
        // A token an older version kept in the settings file is where the
        // first run after it starts; that file is not written to for it.
        const auto grant = std::make_shared<KeystrokeGrant>(
            KeystrokeGrant::defaultFolder(), [earlier = parts.settings.keystrokeRestoreToken()] { return earlier; });
        platform->keepGrant([grant] { return grant->token(); },
            [grant](const QString &token) {
                if (!grant->setToken(token)) {
                    qWarning("The keystroke grant could not be kept in %s", qPrintable(grant->filePath()));
                }
            });
        PopoverWindow popover(state, parts.views, parts.popoverModel);
        tray.attach(state, popover);
        SettingsWindow settingsWindow(state, parts.views);
        QObject::connect(&state, &AppState::settingsRequested, &settingsWindow, &SettingsWindow::show);
        BusTranslateEntry busEntry(state);
        // The local model service's answer changes on its own (started,
        // stopped, a model pulled).
        QObject::connect(localModel.get(), &LocalModelService::availabilityChanged, &state, &AppState::refreshAvailability);
        state.start();
        busEntry.attach(&bus);
        // The first start opens the settings, once the shortcut and the bus
        // entry are in place; a start at login never shows a window.
        if (start == Start::byUser) {
            SettingsWindow::openOnFirstLaunch(state);
        }
        exitCode = QApplication::exec();
        panel.close();
        state.unregisterHotKeys();
    }
    QCoro::waitFor(platform->finish());
    // What the panel copied goes on being served after we leave, by a keeper
    // that needs no window for it: on Wayland only through a clipboard that
    // works without the focus.
    Clipboard *served = platform->servedClipboard();
    if (served && served->ownsContents()) {
        QCoro::waitFor(ClipboardKeeper::handOver(served, QCoreApplication::applicationFilePath(), std::chrono::seconds(3)));
    }
    bus.release();
    return exitCode;
}

}

// The desktop program, started by the `tralvento` launcher: the resident
// application and the commands that need the display or the session bus.
// The composition root: the only place where the real platform is wired in.
int main(int argc, char *argv[])
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command.isEmpty()) {
        return runResident(argc, argv, Start::byUser);
    }
    if (command == QLatin1String(autostartOption)) {
        return runResident(argc, argv, Start::atLogin);
    }
    if (command == CaptureCommand::name()) {
        return runDisplayCommand<CaptureCommand>(argc, argv, Reach::readOnly);
    }
    if (command == ReplaceCommand::name()) {
        return runDisplayCommand<ReplaceCommand>(argc, argv, Reach::clipboardAndKeys);
    }
    if (command == ServiceCommand::name()) {
        return runBusCommand<ServiceCommand>(argc, argv);
    }
    if (command == TriggerCommand::name()) {
        return runBusCommand<TriggerCommand>(argc, argv);
    }
    // Internal: started by capture and replace to go on serving the
    // clipboard they put back.
    if (command == ClipboardKeeper::commandName() && argc == 3) {
        const QString handOverFile = QString::fromLocal8Bit(argv[2]);
        return runOnDisplay(argc, argv, Reach::clipboardAndKeys,
            [&](const PlatformServices &services) { return ClipboardKeeper::keep(services.clipboard, handOverFile); });
    }
    QTextStream(stderr) << "tralvento: unknown command '" << command << "'\n";
    return 2;
}
