/*
 * Runs the capture command: parse settles help and misuse before any display is opened, then run
 * reads the selection once, prints the text or the error, and hands the clipboard on before
 * yielding the exit code.
 */
#include "CaptureCommand.h"

#include "ClipboardKeeper.h"
#include "Console.h"
#include "PlatformParts.h"
#include "SelectionService.h"

#include <QCoreApplication>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

const QByteArray usage = QByteArrayLiteral("Usage: tralvento capture\n"
                                           "Prints the text selected in the front application.\n");

}

QString CaptureCommand::name()
{
    return QStringLiteral("capture");
}

std::optional<int> CaptureCommand::parse(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    // Only a lone -h or --help prints the usage to standard output with exit code 0; any other
    // arguments print it to standard error and yield 2.
    if (arguments == QStringList { QStringLiteral("--help") } || arguments == QStringList { QStringLiteral("-h") }) {
        Console::write(stdout, usage);
        return 0;
    }
    Console::write(stderr, usage);
    return 2;
}

QCoro::Task<int> CaptureCommand::run(PlatformServices services)
{
    const SelectionService selection(PlatformParts::selection(services));
    QCoro::Task<SelectionService::CaptureResult> capturing = selection.captureSelection(true);
    const SelectionService::CaptureResult result = co_await std::move(capturing);
    int exitCode = 0;
    if (const auto *capture = std::get_if<SelectionService::Capture>(&result)) {
        // No newline is added, so standard output holds exactly the captured text, encoded as
        // UTF-8.
        Console::write(stdout, capture->text.toUtf8());
    } else {
        Console::write(stderr, std::get<SelectionService::CaptureError>(result).errorDescription().toUtf8() + '\n');
        exitCode = 1;
    }
    // The copy path leaves us serving the user's restored clipboard.
    const QString program = QCoreApplication::applicationFilePath();
    // Runs after both outcomes; the command waits at most three seconds for the keeper to take
    // over.
    QCoro::Task<> handOver = ClipboardKeeper::handOver(services.clipboard, program, 3s);
    co_await std::move(handOver);
    co_return exitCode;
}
