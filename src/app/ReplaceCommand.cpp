#include "ReplaceCommand.h"

#include "ClipboardKeeper.h"
#include "Console.h"
#include "SelectionService.h"
#include "Workspace.h"

#include <QCoreApplication>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

const QByteArray usage = QByteArrayLiteral("Usage: tralvento replace [--] [TEXT...]\n"
                                           "Pastes TEXT, or standard input when no TEXT is given, over the text\n"
                                           "selected in the front application, then puts the clipboard back.\n");

}

QString ReplaceCommand::name()
{
    return QStringLiteral("replace");
}

std::optional<int> ReplaceCommand::parse(const QStringList &arguments)
{
    QStringList words = arguments;
    if (!words.isEmpty() && (words.first() == QStringLiteral("--help") || words.first() == QStringLiteral("-h"))) {
        Console::write(stdout, usage);
        return 0;
    }
    if (!words.isEmpty() && words.first() == QStringLiteral("--")) {
        words.removeFirst();
    }
    if (!words.isEmpty()) {
        m_text = words.join(QLatin1Char(' '));
    } else {
        m_text = Console::readStandardInput();
    }
    // Pasting nothing would only delete the user's selection.
    if (m_text.isEmpty()) {
        Console::write(stderr, QByteArray("tralvento replace: no text given\n") + usage);
        return 2;
    }
    return std::nullopt;
}

QCoro::Task<int> ReplaceCommand::run(PlatformServices services)
{
    std::optional<RunningApplication> target;
    if (services.workspace) {
        target = services.workspace->activeApplication();
    }
    const SelectionService selection(services);
    QCoro::Task<std::optional<SelectionService::ReplaceError>> replacing = selection.replaceSelection(m_text, target, true);
    std::optional<SelectionService::ReplaceError> error = co_await std::move(replacing);
    const QString program = QCoreApplication::applicationFilePath();
    QCoro::Task<> handOver = ClipboardKeeper::handOver(services.clipboard, program, 3s);
    co_await std::move(handOver);
    // What we still serve goes with us: the keeper did not take it over.
    if (!error && services.clipboard && services.clipboard->ownsContents()) {
        error = SelectionService::ReplaceError::clipboardNotRestored();
    }
    if (error) {
        Console::write(stderr, error->errorDescription().toUtf8() + '\n');
        co_return 1;
    }
    co_return 0;
}
