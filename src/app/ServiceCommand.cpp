#include "ServiceCommand.h"

#include "Console.h"
#include "SessionBusService.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

const QByteArray usage = QByteArrayLiteral("Usage: tralvento service [--] [TEXT...]\n"
                                           "Hands TEXT, or standard input when no TEXT is given, to the running\n"
                                           "Tralvento, which translates it in its panel. Put -- before a TEXT that\n"
                                           "starts with a dash.\n");

}

QString ServiceCommand::name()
{
    return QStringLiteral("service");
}

std::optional<int> ServiceCommand::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    parser.addOption(help);
    if (!parser.parse(QStringList { QStringLiteral("tralvento service") } + arguments)) {
        Console::write(stderr, QStringLiteral("tralvento service: %1\n").arg(parser.errorText()).toUtf8() + usage);
        return 2;
    }
    if (parser.isSet(help)) {
        Console::write(stdout, usage);
        return 0;
    }
    const QStringList words = parser.positionalArguments();
    // Blank text is handed over too: the instance ignores it itself.
    m_text = words.isEmpty() ? Console::readStandardInput() : words.join(QLatin1Char(' '));
    return std::nullopt;
}

int ServiceCommand::run(SessionBusService &bus)
{
    if (!bus.callTranslateService(m_text)) {
        Console::write(stderr, QByteArrayLiteral("tralvento: Tralvento is not running\n"));
        return 1;
    }
    return 0;
}
