/*
 * Implements the replace command line. parse takes the text from the arguments or from standard
 * input, and returns an exit code only when the run should end there: 0 after help, 2 for missing
 * text. run then checks that a paste can be sent, pastes the text over the front application's
 * selection, and hands the clipboard to a keeper. Any failure to paste or to restore the clipboard
 * exits with 1.
 */
#include "ReplaceCommand.h"

#include "ClipboardKeeper.h"
#include "Console.h"
#include "KeyEvents.h"
#include "PlatformParts.h"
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
    // Only the first word is checked for help, so a later "-h" is pasted as text.
    if (!words.isEmpty() && (words.first() == QStringLiteral("--help") || words.first() == QStringLiteral("-h"))) {
        Console::write(stdout, usage);
        return 0;
    }
    // A leading "--" lets text that begins with "-h" or "--help" be pasted literally; only the
    // first "--" is dropped.
    if (!words.isEmpty() && words.first() == QStringLiteral("--")) {
        words.removeFirst();
    }
    if (!words.isEmpty()) {
        // Several words become one text joined by single spaces: "replace hello world" pastes
        // "hello world".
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

QCoro::Task<std::optional<QString>> ReplaceCommand::whyNothingCanBePasted(PlatformServices services)
{
    if (!services.clipboard) {
        co_return QStringLiteral("Nothing was pasted: this desktop lets no program without a window of its own set the clipboard.");
    }
    if (!services.keyEvents) {
        co_return QStringLiteral("Nothing was pasted: this desktop offers no way to send keystrokes.");
    }
    // The answer to the keystroke request decides which message, if any, comes back.
    QCoro::Task<KeyEvents::Access> preparing = services.keyEvents->prepareKeystrokes();
    switch (co_await std::move(preparing)) {
    case KeyEvents::Access::granted:
        if (!services.keyEvents->canSendCopyAndPaste()) {
            co_return QStringLiteral("Nothing was pasted: the terminal in front has no paste key that is safe to send.");
        }
        co_return std::nullopt;
    case KeyEvents::Access::declined:
        co_return QStringLiteral("Nothing was pasted: the request to send keystrokes was declined.");
    case KeyEvents::Access::unavailable:
        // Falls through to the portal message after the switch.
        break;
    }
    co_return QStringLiteral(
        "Nothing was pasted: the desktop's remote desktop portal is missing or did not answer, so no keystroke can be sent.");
}

QCoro::Task<int> ReplaceCommand::run(PlatformServices services)
{
    // Asked before the clipboard is touched: a paste that cannot be sent
    // would leave the text on the clipboard and the selection as it was.
    QCoro::Task<std::optional<QString>> checking = whyNothingCanBePasted(services);
    if (const std::optional<QString> problem = co_await std::move(checking)) {
        Console::write(stderr, problem->toUtf8() + '\n');
        co_return 1;
    }
    std::optional<RunningApplication> target;
    if (services.workspace) {
        // Read before pasting and passed to the replace as its target; with no workspace the
        // target stays empty.
        target = services.workspace->activeApplication();
    }
    const SelectionService selection(PlatformParts::selection(services));
    QCoro::Task<std::optional<SelectionService::ReplaceError>> replacing = selection.replaceSelection(m_text, target, true);
    std::optional<SelectionService::ReplaceError> error = co_await std::move(replacing);
    const QString program = QCoreApplication::applicationFilePath();
    // The handover runs even after a failed replace, so the clipboard is passed on either way.
    QCoro::Task<> handOver = ClipboardKeeper::handOver(services.clipboard, program, 3s);
    co_await std::move(handOver);
    // What we still serve goes with us: the keeper did not take it over.
    if (!error && services.clipboard && services.clipboard->ownsContents()) {
        // A replace that succeeded still fails here when this process owns the clipboard after the
        // handover.
        error = SelectionService::ReplaceError::clipboardNotRestored();
    }
    if (error) {
        Console::write(stderr, error->errorDescription().toUtf8() + '\n');
        co_return 1;
    }
    co_return 0;
}
