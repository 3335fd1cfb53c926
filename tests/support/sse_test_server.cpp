// A loopback server for end-to-end tests of programs that stream chat
// completions. Prints its port on the first line of standard output, then
// one JSON line per request received, and answers every request with the
// response described by its arguments until it is terminated.

#include "SseTestServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Builds one response from the arguments, serves it as the fallback for every request, and logs
// each request.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Answers every request on 127.0.0.1 with a scripted response: by default one server-sent event per CONTENT "
                       "argument (a chat-completions chunk carrying that text), then \"data: [DONE]\". The first line of standard "
                       "output is the port; each request received follows as one JSON line (method, target, headers, body)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("CONTENT"), QStringLiteral("Content of one event."), QStringLiteral("[CONTENT...]"));
    const QCommandLineOption statusOption(
        QStringLiteral("status"), QStringLiteral("Answer with this HTTP status and BODY instead."), QStringLiteral("code"));
    const QCommandLineOption bodyOption(QStringLiteral("body"), QStringLiteral("Body sent with --status."), QStringLiteral("text"));
    const QCommandLineOption delayOption(
        QStringLiteral("delay"), QStringLiteral("Milliseconds before each event."), QStringLiteral("ms"), QStringLiteral("0"));
    // --raw bypasses the chat-chunk wrapping, for tests that need malformed or non-event lines.
    const QCommandLineOption rawOption(
        QStringLiteral("raw"), QStringLiteral("Send each CONTENT verbatim as one line (a line feed is added), without the end marker."));
    const QCommandLineOption dropOption(QStringLiteral("drop"), QStringLiteral("Close the connection after the events, mid-body."));
    const QCommandLineOption hangOption(
        QStringLiteral("hang"), QStringLiteral("Keep the connection open after the events, sending nothing."));
    parser.addOptions({ statusOption, bodyOption, delayOption, rawOption, dropOption, hangOption });
    parser.process(app);

    // A delay that is not a number parses as 0.
    const std::chrono::milliseconds delay { parser.value(delayOption).toInt() };
    SseTestServer::Response response;
    // --status takes precedence over --raw, and --raw over the default events; --body is read only
    // with --status.
    if (parser.isSet(statusOption)) {
        response = SseTestServer::status(parser.value(statusOption).toInt(), parser.value(bodyOption).toUtf8());
    } else if (parser.isSet(rawOption)) {
        // Raw lines are sent as separate writes with the delay, each with a line feed added and no
        // end marker; framing stays chunked.
        for (const QString &line : parser.positionalArguments()) {
            response.writes.append({ delay, line.toUtf8() + '\n' });
        }
    } else {
        response = SseTestServer::events(parser.positionalArguments(), delay);
        // Removes the final write, the end marker, so with --drop or --hang the client never sees
        // the stream end.
        if (parser.isSet(dropOption) || parser.isSet(hangOption)) {
            response.writes.removeLast();
        }
    }
    // The ending applies to every mode, status and raw included; --drop wins when both are given.
    if (parser.isSet(dropOption)) {
        response.ending = SseTestServer::Ending::drop;
    } else if (parser.isSet(hangOption)) {
        response.ending = SseTestServer::Ending::hang;
    }

    SseTestServer server;
    // Nothing is queued, so the fallback answers every request the same way.
    server.setFallback(response);
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    // The port goes out first and is flushed, so a parent reading the pipe can connect before any
    // request.
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);

    // Each request becomes one compact JSON line. Header names are read as Latin-1 and values as
    // UTF-8; of repeated header names only the last value survives, since insert replaces.
    QObject::connect(&server, &SseTestServer::requestReceived, &server, [](const SseTestServer::Request &request) {
        QJsonObject headers;
        for (const auto &[name, value] : request.headers) {
            headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        }
        const QJsonObject line {
            { QStringLiteral("method"), QString::fromLatin1(request.method) },
            { QStringLiteral("target"), QString::fromUtf8(request.target) },
            { QStringLiteral("headers"), headers },
            { QStringLiteral("body"), QString::fromUtf8(request.body) },
        };
        // Compact JSON holds no line feed of its own, so each request stays on exactly one line.
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    });
    // Serves until the process is terminated.
    return app.exec();
}
