/*
 * Turns the service command's arguments or standard input into one text and hands it to the
 * running instance over the session bus, reporting failures on standard error. parse() must run
 * first: it fills m_text, which run() then sends, mapping the bus's delivery result onto an exit
 * code.
 */
#include "ServiceCommand.h"

#include "Console.h"
#include "SessionBusService.h"

#include <QCommandLineParser>
#include <QFile>

#include <cstdio>

namespace {

const QByteArray usage = QByteArrayLiteral("Usage: tralvento service [--] [TEXT...]\n"
                                           "Hands TEXT, or standard input when no TEXT is given, to the running\n"
                                           "Tralvento, which translates it in its panel. Put -- before a TEXT that\n"
                                           "starts with a dash. At most 1 MiB of text is taken.\n");

QByteArray tooLongMessage()
{
    // The shift by 20 turns the byte limit into whole mebibytes, rounding down: 1048576 bytes
    // shows as 1.
    return QStringLiteral("tralvento: the text is too long (Tralvento takes at most %1 MiB); nothing was handed over\n")
        .arg(SessionBusService::maxTextBytes >> 20)
        .toUtf8();
}

// Standard input, read no further than it takes to tell that it is too long.
QByteArray readStandardInput()
{
    QByteArray bytes;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        // An input that cannot be opened reads as empty text, which parse() then hands on like any
        // other.
        return bytes;
    }
    // A pipe hands over what it holds at the moment.
    while (bytes.size() <= SessionBusService::maxTextBytes) {
        // Each read asks only for what is left up to one byte past the limit, so the total never
        // exceeds maxTextBytes + 1, and reaching that size ends the loop and tells the caller the
        // text is too long. An empty chunk means end of input or a read error.
        const QByteArray chunk = input.read(SessionBusService::maxTextBytes + 1 - bytes.size());
        if (chunk.isEmpty()) {
            break;
        }
        bytes += chunk;
    }
    return bytes;
}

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
    // The parser takes the first entry as the program name, so one is put before the arguments; an
    // unknown option fails here with exit code 2.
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
    if (!words.isEmpty()) {
        m_text = words.join(QLatin1Char(' '));
        return std::nullopt;
    }
    const QByteArray input = readStandardInput();
    if (input.size() > SessionBusService::maxTextBytes) {
        Console::write(stderr, tooLongMessage());
        return 1;
    }
    m_text = QString::fromUtf8(input);
    return std::nullopt;
}

int ServiceCommand::run(SessionBusService &bus)
{
    switch (bus.callTranslateService(m_text)) {
    case SessionBusService::Delivery::delivered:
        return 0;
    case SessionBusService::Delivery::tooLong:
        Console::write(stderr, tooLongMessage());
        return 1;
    case SessionBusService::Delivery::notRunning:
        break;
    }
    Console::write(stderr, QByteArrayLiteral("tralvento: Tralvento is not running\n"));
    return 1;
}
