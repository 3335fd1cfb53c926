#pragma once

#include <QStringList>

#include <optional>

class SessionBusService;

// `tralvento trigger`: asks the running instance to do what the global
// shortcut does (read the selection, show the panel, translate), for
// desktops and scripts that bind a key to a command. Exit code 1 when no
// instance is running and the bus cannot start one.
class TriggerCommand
{
public:
    static QString name();

    // Yields the exit code when the arguments end the command (help,
    // misuse); nullopt when it should run.
    std::optional<int> parse(const QStringList &arguments);

    // Blocks for a few seconds at most.
    int run(SessionBusService &bus);
};
