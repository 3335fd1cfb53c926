/*
 * Implements the "trigger" subcommand in two steps: parse checks the arguments and returns an exit
 * code when the command should stop there (2 after a parse error or a stray argument, 0 after
 * printing the usage for -h or --help), or nullopt to go on; run then asks the running instance
 * over the session bus to translate the selection, exiting 0 when the call was delivered and 1
 * otherwise.
 */
#include "TriggerCommand.h"

#include "Console.h"
#include "SessionBusService.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

const QByteArray usage = QByteArrayLiteral("Usage: tralvento trigger\n"
                                           "Does what the global shortcut does in the running Tralvento: reads the\n"
                                           "selection of the front application and translates it in the panel.\n"
                                           "Bind it to a key where the desktop runs commands for keys.\n");

}

QString TriggerCommand::name()
{
    return QStringLiteral("trigger");
}

std::optional<int> TriggerCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    parser.addOption(help);
    // QCommandLineParser::parse takes the first element as the program name and skips it, so a
    // name is put in front of the user's arguments.
    if (!parser.parse(QStringList { QStringLiteral("tralvento trigger") } + arguments)) {
        Console::write(stderr, QStringLiteral("tralvento trigger: %1\n").arg(parser.errorText()).toUtf8() + usage);
        return 2;
    }
    if (parser.isSet(help)) {
        Console::write(stdout, usage);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        Console::write(stderr, QByteArrayLiteral("tralvento trigger: takes no arguments\n") + usage);
        return 2;
    }
    return std::nullopt;
}

int TriggerCommand::run(SessionBusService &bus)
{
    // Every outcome other than delivered is reported the same way, as Tralvento not running.
    if (bus.callTranslateSelection() == SessionBusService::Delivery::delivered) {
        return 0;
    }
    Console::write(stderr, QByteArrayLiteral("tralvento: Tralvento is not running\n"));
    return 1;
}
