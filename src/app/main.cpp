#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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
                     "  trigger     Do what the shortcut does in the running Tralvento.\n"
                     "\n"
                     "Options:\n"
                     "  -h, --help     Show this help.\n"
                     "  --version      Show the version.\n"
                     "\n"
                     "Run 'tralvento <command> --help' for a command's options.\n";

bool is(const char *command, const char *name)
{
    return std::strcmp(command, name) == 0;
}

// Commands the desktop program runs.
bool isDesktopCommand(const char *command)
{
    for (const char *name : { "", "capture", "replace", "service", "trigger", "keep-clipboard", "--autostart" }) {
        if (is(command, name)) {
            return true;
        }
    }
    return false;
}

// `name` beside this program (the build tree) or where it is installed;
// false when neither is there.
bool findProgram(const char *self, const char *name, char (&program)[PATH_MAX])
{
    const char *slash = std::strrchr(self, '/');
    const int folder = slash ? int(slash - self) : 0;
    for (const char *relative : { "", TRALVENTO_HELPER_RELATIVE "/" }) {
        const int length = std::snprintf(program, sizeof program, "%.*s/%s%s", folder, self, relative, name);
        if (length > 0 && length < int(sizeof program) && access(program, X_OK) == 0) {
            return true;
        }
    }
    return false;
}

int run(const char *name, char *argv[])
{
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        std::fprintf(stderr, "tralvento: cannot tell where this program is: %s\n", std::strerror(errno));
        return 1;
    }
    char program[PATH_MAX];
    if (!findProgram(self, name, program)) {
        std::fprintf(stderr, "tralvento: the program %s is missing next to %s\n", name, self);
        return 1;
    }
    // The autostart entry and the session bus name this program, not the
    // one it runs.
    setenv("TRALVENTO_PROGRAM", self, 1);
    argv[0] = const_cast<char *>("tralvento");
    execv(program, argv);
    std::fprintf(stderr, "tralvento: cannot start %s: %s\n", program, std::strerror(errno));
    return 1;
}

}

// The launcher loads nothing but the C library: each command runs in a
// program of its own, so the command-line translation never loads a
// graphical library and the resident program does not pay for the
// translation's libraries.
int main(int argc, char *argv[])
{
    const char *command = argc > 1 ? argv[1] : "";
    if (is(command, "translate")) {
        return run("tralvento-translate", argv);
    }
    if (is(command, "--version")) {
        std::fputs("tralvento " TRALVENTO_VERSION "\n", stdout);
        return 0;
    }
    if (is(command, "--help") || is(command, "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (isDesktopCommand(command)) {
        return run("tralvento-desktop", argv);
    }
    std::fprintf(stderr, "tralvento: unknown command '%s'\n\n%s", command, usage);
    return 2;
}
