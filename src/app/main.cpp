#include <QCoreApplication>
#include <QTextStream>

namespace {

int printUsage()
{
    QTextStream(stderr) << "Usage: tralvento <command> [options]\n"
                           "Run 'tralvento <command> --help' for a command's options.\n";
    return 2;
}

}

// The composition root: the only place where the real platform is wired in.
int main(int argc, char *argv[])
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Each command creates the application object it needs (a display only
    // where the command needs one), installs the platform services it uses
    // into Platform::services(), and runs.
    Q_UNUSED(command);
    return printUsage();
}
