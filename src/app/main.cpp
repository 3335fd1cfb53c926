#include "LibsecretSecretStore.h"
#include "OllamaOnDeviceModel.h"
#include "Platform.h"
#include "TranslateCommand.h"
#include "XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char usage[] = "Usage: tralvento [<command> [options]]\n"
                     "\n"
                     "Without a command, starts Tralvento in the tray (or opens the settings of the\n"
                     "one already running).\n"
                     "\n"
                     "Commands:\n"
                     "  translate   Translate text between corporate speak and plain words.\n"
                     "  capture     Print the text selected in the front application.\n"
                     "  replace     Paste text over the selection in the front application.\n"
                     "  service     Translate text in the panel of the running Tralvento.\n"
                     "\n"
                     "Options:\n"
                     "  -h, --help     Show this help.\n"
                     "  --version      Show the version.\n"
                     "\n"
                     "Run 'tralvento <command> --help' for a command's options.\n";

// Commands the desktop program runs; everything else is a usage error.
bool isDesktopCommand(const std::string &command)
{
    return command == "capture" || command == "replace" || command == "service" || command == "keep-clipboard" || command == "--autostart";
}

std::string ownPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<size_t>(length));
}

// The desktop program beside this one (the build tree) or where it is
// installed.
std::string desktopProgram(const std::string &self)
{
    const std::string folder = self.substr(0, self.rfind('/'));
    for (const std::string &candidate : { folder + "/tralvento-desktop", folder + "/" TRALVENTO_DESKTOP_RELATIVE "/tralvento-desktop" }) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int runDesktop(char *argv[])
{
    const std::string self = ownPath();
    const std::string program = desktopProgram(self);
    if (program.empty()) {
        QTextStream(stderr) << "tralvento: the desktop program tralvento-desktop is missing next to " << QString::fromStdString(self)
                            << "\n";
        return 1;
    }
    // The autostart entry and the session bus name this program, not the
    // helper it runs.
    setenv("TRALVENTO_PROGRAM", self.c_str(), 1);
    argv[0] = const_cast<char *>("tralvento");
    execv(program.c_str(), argv);
    QTextStream(stderr) << "tralvento: cannot start " << QString::fromStdString(program) << ": " << QString::fromLocal8Bit(strerror(errno))
                        << "\n";
    return 1;
}

int runTranslate(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibsecretSecretStore secretStore;
    XdgAutostartLoginItem loginItems;
    OllamaOnDeviceModel onDeviceModel;
    PlatformServices &services = Platform::services();
    services.secretStore = &secretStore;
    services.loginItems = &loginItems;
    services.onDeviceModel = &onDeviceModel;
    const int exitCode = runTranslateCommand(app.arguments().mid(2));
    services = PlatformServices();
    return exitCode;
}

}

// The launcher. `translate` runs here, without a display; the desktop
// program (tray, panel, selection commands) is started only when needed, so
// a command-line translation never loads the graphical libraries.
int main(int argc, char *argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "translate") {
        return runTranslate(argc, argv);
    }
    if (command == "--version") {
        QTextStream(stdout) << "tralvento " TRALVENTO_VERSION "\n";
        return 0;
    }
    if (command == "--help" || command == "-h") {
        QTextStream(stdout) << usage;
        return 0;
    }
    if (command.empty() || isDesktopCommand(command)) {
        return runDesktop(argv);
    }
    QTextStream(stderr) << "tralvento: unknown command '" << QString::fromLocal8Bit(argv[1]) << "'\n\n" << usage;
    return 2;
}
