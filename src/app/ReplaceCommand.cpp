#include "ReplaceCommand.h"

#include "ClipboardKeeper.h"
#include "Platform.h"
#include "SelectionService.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

const char usage[] = "Usage: tralvento replace [--] [TEXT...]\n"
                     "Pastes TEXT, or standard input when no TEXT is given, over the text\n"
                     "selected in the front application, then puts the clipboard back.\n";

void write(FILE *stream, const QByteArray &bytes)
{
    QFile file;
    if (file.open(stream, QIODevice::WriteOnly)) {
        file.write(bytes);
        file.flush();
    }
}

}

QString ReplaceCommand::name()
{
    return QStringLiteral("replace");
}

std::optional<int> ReplaceCommand::parse(const QStringList &arguments)
{
    QStringList words = arguments;
    if (!words.isEmpty() && (words.first() == QStringLiteral("--help") || words.first() == QStringLiteral("-h"))) {
        write(stdout, usage);
        return 0;
    }
    if (!words.isEmpty() && words.first() == QStringLiteral("--")) {
        words.removeFirst();
    }
    if (!words.isEmpty()) {
        m_text = words.join(QLatin1Char(' '));
    } else {
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly)) {
            m_text = QString::fromUtf8(input.readAll());
        }
    }
    // Pasting nothing would only delete the user's selection.
    if (m_text.isEmpty()) {
        write(stderr, QByteArray("tralvento replace: no text given\n") + usage);
        return 2;
    }
    return std::nullopt;
}

QCoro::Task<int> ReplaceCommand::run()
{
    const PlatformServices &services = Platform::services();
    std::optional<RunningApplication> target;
    if (services.workspace) {
        target = services.workspace->frontmostApplication();
    }
    co_await SelectionService::replaceSelection(m_text, target, true);
    co_await ClipboardKeeper::handOver(services.clipboard, QCoreApplication::applicationFilePath(), 3s);
    co_return 0;
}
