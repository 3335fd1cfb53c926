#pragma once

#include "PlatformServices.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

// `tralvento capture`: prints the selection of the front application on
// standard output exactly as captured, or the reason it could not be read on
// standard error (exit code 1).
class CaptureCommand
{
public:
    static QString name();

    // Yields the exit code when the arguments end the command (help, misuse);
    // nullopt when it should run.
    std::optional<int> parse(const QStringList &arguments);

    // Reads through `services`, which outlive the task; needs a running event
    // loop.
    QCoro::Task<int> run(PlatformServices services);
};
