// The `translate` command as a user runs it: the real program against a
// loopback server that streams real server-sent events.

#include "PromptBuilder.h"
#include "SseTestServer.h"
#include "HttpExchange.h"
#include "TranslationError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Registered so a row can carry a server response as a column that QFETCH reads.
Q_DECLARE_METATYPE(SseTestServer::Response)

namespace {

// What the program talks to: the loopback server as it is, the server
// answering in plain HTTP an address given as https, or a TLS server whose
// certificate nobody trusts.
enum class Transport {
    plain,
    plainAnswersTls,
    untrustedTls,
};

}

// Registered so the transport can be a data column as well.
Q_DECLARE_METATYPE(Transport)

class TestTranslateCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
    void answerCannotDriveTheTerminal_data();
    void answerCannotDriveTheTerminal();
    void help();
    void unchangedSettingsAreNotWritten();
};

namespace {

// An exit code of -1 with empty streams marks a run that did not start, did not finish within a
// minute or crashed; no check expects that, so such a run fails.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // Last line of standard error after trimming the surrounding whitespace, decoded as UTF-8;
    // empty error output gives an empty string.
    QString lastErrorLine() const
    {
        const QList<QByteArray> lines = err.trimmed().split('\n');
        return QString::fromUtf8(lines.constLast());
    }
};

// Starts from the test's own environment but controls the key: a null apiKey leaves
// TRALVENTO_API_KEY unset, while an empty non-null one sets it to empty.
void prepare(QProcess &process, const QString &apiKey)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TRALVENTO_API_KEY"));
    if (!apiKey.isNull()) {
        environment.insert(QStringLiteral("TRALVENTO_API_KEY"), apiKey);
    }
    process.setProcessEnvironment(environment);
}

// Input is written and the channel closed so the program sees end of file and waits for nothing
// more; any start failure, timeout or crash gives the default Outcome, killing a process still
// running.
Outcome runTranslate(const QStringList &arguments, const QByteArray &input, const QString &apiKey)
{
    QProcess process;
    prepare(process, apiKey);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(TRALVENTO_BINARY), QStringList { QStringLiteral("translate") } + arguments);
    if (!process.waitForStarted()) {
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    // The server answers from this thread's event loop: wait without blocking it.
    if (!finished.wait(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// Runs the program with standard output and error on a pseudo-terminal, as
// in a terminal window, and returns what the terminal received: in raw
// mode, so the bytes are the program's own. Null when it did not succeed.
QByteArray runOnTerminal(const QStringList &arguments)
{
    int terminal = -1;
    int programSide = -1;
    termios raw {};
    cfmakeraw(&raw);
    // openpty applies the raw settings to the new pair; if it fails, null is returned before any
    // process starts.
    if (openpty(&terminal, &programSide, nullptr, &raw, nullptr) != 0) {
        return {};
    }
    // Non-blocking reads let readAvailable drain all buffered bytes and stop at the first read
    // that finds nothing, instead of blocking the event loop.
    fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    QByteArray received;
    const auto readAvailable = [&] {
        char buffer[4096];
        // Stops when read returns 0 or -1; with O_NONBLOCK an empty terminal gives -1, which ends
        // the drain.
        for (ssize_t count; (count = read(terminal, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, count);
        }
    };
    // Reading whenever the program writes keeps the terminal's buffer from filling up and stalling
    // the program's writes.
    QSocketNotifier notifier(terminal, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, readAvailable);

    QProcess process;
    prepare(process, QString());
    // Runs in the child before the program starts: only standard output and error go to the
    // terminal, while standard input stays the QProcess pipe, closed right after start.
    process.setChildProcessModifier([programSide] {
        dup2(programSide, STDOUT_FILENO);
        dup2(programSide, STDERR_FILENO);
    });
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(TRALVENTO_BINARY), QStringList { QStringLiteral("translate") } + arguments);
    process.closeWriteChannel();
    // Only a normal exit with code 0 counts; otherwise the received bytes are thrown away and null
    // is returned.
    bool succeeded = finished.wait(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // What the program wrote last may still be on its way through the terminal.
    succeeded = succeeded && QTest::qWaitFor([&] {
        readAvailable();
        // Waits until the last byte read is a line feed; QTest::qWaitFor gives up after its
        // default five seconds.
        return received.endsWith('\n');
    });
    // A process still running after the one-minute wait is killed before the descriptors are
    // closed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    close(programSide);
    close(terminal);
    return succeeded ? received : QByteArray();
}

}

void TestTranslateCommand::run_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<SseTestServer::Response>("response");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("lastErrorLine");
    // The request the server must have received; a null text means none at all.
    QTest::addColumn<QString>("sentText");
    QTest::addColumn<QString>("systemPrompt");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<Transport>("transport");

    // A null string: as apiKey it leaves the key unset, as lastErrorLine it asks for no particular
    // message.
    const QString none;
    // Three events 20 ms apart whose joined text is "Layoffs." in straight quotes followed by a
    // line feed; cleaning removes both, and the program prints "Layoffs." with one line feed.
    const auto streamed = SseTestServer::events(
        { QStringLiteral("\"Lay"), QStringLiteral("offs."), QStringLiteral("\"\n") }, std::chrono::milliseconds(20));
    const QString toHumanNormal = PromptBuilder::toHuman(Tone::normal);

    // Arguments are joined with single spaces without trimming each, so " optimising" keeps its
    // leading space and two spaces follow "We're".
    QTest::newRow("arguments joined") << QStringList { QStringLiteral("We're"), QStringLiteral(" optimising"),
        QStringLiteral("headcount.") } << QByteArray()
                                      << none << streamed << 0 << QByteArray("Layoffs.\n") << none
                                      << QStringLiteral("We're  optimising headcount.") << toHumanNormal << 0.5 << Transport::plain;
    QTest::newRow("standard input, every option")
        << QStringList { QStringLiteral("--to-corporate"), QStringLiteral("--tone"), QStringLiteral("roast"),
               QStringLiteral("--regenerate") }
        << QByteArray("  I'm going to lunch.\n") << none << SseTestServer::events({ QStringLiteral("Corporate: Recharging my bandwidth.") })
        << 0 << QByteArray("Recharging my bandwidth.\n") << none << QStringLiteral("I'm going to lunch.")
        << PromptBuilder::toCorporate(Tone::roast) << 1.2 << Transport::plain;
    // After "--", "--no" is text rather than an option; "--tone=shorter" exercises the name=value
    // form.
    QTest::newRow("text after options end") << QStringList { QStringLiteral("--tone=shorter"), QStringLiteral("--"),
        QStringLiteral("--no") } << QByteArray()
                                            << none << SseTestServer::events({ QStringLiteral("No.") }) << 0 << QByteArray("No.\n") << none
                                            << QStringLiteral("--no") << PromptBuilder::toHuman(Tone::shorter) << 0.5 << Transport::plain;
    // The server's body "bad\nkey" appears as "badkey" on the single error line, and the key
    // itself must not appear on standard error.
    QTest::newRow("http error") << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << QStringLiteral("sk-secret")
                                << SseTestServer::status(401, "bad\nkey") << 1 << QByteArray()
                                << QStringLiteral("The AI endpoint returned HTTP 401. badkey") << QStringLiteral("Quick sync?")
                                << toHumanNormal << 0.5 << Transport::plain;
    // The joined answer ` " " ` trims to three characters in quotes, loses the quotes, and trims
    // to nothing, which counts as a failure.
    QTest::newRow("empty answer") << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none
                                  << SseTestServer::events({ QStringLiteral(" \""), QStringLiteral(" \" ") }) << 1 << QByteArray()
                                  << TranslationError::emptyResponse().errorDescription() << QStringLiteral("Quick sync?") << toHumanNormal
                                  << 0.5 << Transport::plain;
    // A reasoning model: only the answer is printed; an answer that is all
    // thinking is a failure with nothing printed.
    QTest::newRow("thinking before the answer")
        << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none
        << SseTestServer::events({ QStringLiteral("<think>The user wants"), QStringLiteral(" plain words.</thi"), QStringLiteral("nk>\n\n"),
               QStringLiteral("Layoffs.") },
               std::chrono::milliseconds(20))
        << 0 << QByteArray("Layoffs.\n") << QString() << QStringLiteral("Quick sync?") << toHumanNormal << 0.5 << Transport::plain;
    // No closing tag ever arrives, so all the text is reasoning and the run fails with nothing
    // printed; in the row before, the closing tag is split across two events and still recognised.
    QTest::newRow("answer ends while thinking")
        << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none
        << SseTestServer::events({ QStringLiteral("<think>The user wants"), QStringLiteral(" plain words") }) << 1 << QByteArray()
        << QStringLiteral("The model used its whole answer for reasoning. Try again, or choose a model that answers directly.")
        << QStringLiteral("Quick sync?") << toHumanNormal << 0.5 << Transport::plain;
    // The platform's own description, whatever its wording.
    QTest::newRow("server unreachable") << QStringList { QStringLiteral("--endpoint"), QStringLiteral("http://127.0.0.1:1/v1"),
        QStringLiteral("Hi") } << QByteArray()
                                        << none << streamed << 1 << QByteArray() << QString() << QString() << QString() << 0.0
                                        << Transport::plain;
    // In these rows the row's own --endpoint comes after the test server's, and a null sentText
    // demands that the test server receive no request at all.
    QTest::newRow("bad endpoint") << QStringList { QStringLiteral("--endpoint"), QStringLiteral("ftp://127.0.0.1/v1"),
        QStringLiteral("Hi") } << QByteArray()
                                  << none << streamed << 1 << QByteArray() << TranslationError::badEndpoint().errorDescription()
                                  << QString() << QString() << 0.0 << Transport::plain;
    // Blank text exits with 0, prints nothing, reports nothing and sends no request.
    QTest::newRow("blank arguments") << QStringList { QStringLiteral(" "), QStringLiteral("\t") } << QByteArray() << none << streamed << 0
                                     << QByteArray() << QString() << QString() << QString() << 0.0 << Transport::plain;
    QTest::newRow("blank input") << QStringList() << QByteArray(" \n\u2028\n") << none << streamed << 0 << QByteArray() << QString()
                                 << QString() << QString() << 0.0 << Transport::plain;
    // Tone names are case-sensitive: "Roast" is a usage error with exit code 2.
    QTest::newRow("unknown tone") << QStringList { QStringLiteral("--tone"), QStringLiteral("Roast"), QStringLiteral("Hi") } << QByteArray()
                                  << none << streamed << 2 << QByteArray() << QString() << QString() << QString() << 0.0
                                  << Transport::plain;
    // The key cannot be given as an option; only the environment supplies it.
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--api-key"), QStringLiteral("x"), QStringLiteral("Hi") }
                                    << QByteArray() << none << streamed << 2 << QByteArray() << QString() << QString() << QString() << 0.0
                                    << Transport::plain;
    QTest::newRow("missing value") << QStringList { QStringLiteral("--model") } << QByteArray() << none << streamed << 2 << QByteArray()
                                   << QString() << QString() << QString() << 0.0 << Transport::plain;

    // Hostile or broken servers: the failure is the only line on standard
    // error, in printable text, and nothing reaches standard output.
    const QString cutOff = QStringLiteral("The connection closed before the answer was complete.");
    // Built from two events, then the last write is removed, the body is framed only by closing
    // the connection, and the connection ends with a reset.
    SseTestServer::Response reset
        = SseTestServer::events({ QStringLiteral("Hello"), QStringLiteral(" wor") }, std::chrono::milliseconds(20));
    reset.writes.removeLast();
    reset.framing = SseTestServer::Framing::close;
    reset.ending = SseTestServer::Ending::reset;
    QTest::newRow("reset after two events, no length or chunks")
        << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none << reset << 1 << QByteArray() << cutOff
        << QStringLiteral("Quick sync?") << toHumanNormal << 0.5 << Transport::plain;
    SseTestServer::Response cutLine = SseTestServer::events({ QStringLiteral("Hello") });
    // The last write becomes a data line cut off inside its JSON, with no line feed after it.
    cutLine.writes.last().bytes = R"(data: {"choices":[{"delta":{"content":" wor)";
    QTest::newRow("body ends inside a JSON line")
        << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none << cutLine << 1 << QByteArray() << cutOff
        << QStringLiteral("Quick sync?") << toHumanNormal << 0.5 << Transport::plain;
    SseTestServer::Response escapes;
    // One error event whose text holds ESC and BEL controls and an escaped line feed; the expected
    // line shows each of them replaced by a space and all other characters kept.
    escapes.writes = { { {},
        QByteArray(R"(data: {"error":"bad\u001b]0;title\u0007\nline\u001b[2J"})"
                   "\n\n") } };
    QTest::newRow("escape sequences in an error")
        << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none << escapes << 1 << QByteArray()
        << QStringLiteral("bad ]0;title  line [2J") << QStringLiteral("Quick sync?") << toHumanNormal << 0.5 << Transport::plain;
    // A CR LF inside the key is refused before any request is sent, and the key is not echoed in
    // the message.
    QTest::newRow("key with a line break") << QStringList { QStringLiteral("Quick sync?") } << QByteArray()
                                           << QStringLiteral("sk-secret\r\nX-Injected: 1") << streamed << 1 << QByteArray()
                                           << QStringLiteral("The API key contains a line break, a control character or a non-ASCII "
                                                             "character, which can’t be sent. Check Settings › AI Provider.")
                                           << QString() << QString() << 0.0 << Transport::plain;
    // Surrounding blanks and the final line feed are trimmed from the key, so the request carries
    // "Bearer sk-secret".
    QTest::newRow("key pasted with a line break")
        << QStringList { QStringLiteral("We're optimising headcount.") } << QByteArray() << QStringLiteral(" sk-secret\n") << streamed << 0
        << QByteArray("Layoffs.\n") << none << QStringLiteral("We're optimising headcount.") << toHumanNormal << 0.5 << Transport::plain;
    SseTestServer::Response earlyHints = streamed;
    // An interim 103 response comes before the real one; the program must skip it and read the
    // answer that follows.
    earlyHints.preamble = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    QTest::newRow("early hints before the answer")
        << QStringList { QStringLiteral("We're optimising headcount.") } << QByteArray() << none << earlyHints << 0
        << QByteArray("Layoffs.\n") << none << QStringLiteral("We're optimising headcount.") << toHumanNormal << 0.5 << Transport::plain;
    // A 307 whose Location is the requested path itself, so every redirect leads back to the same
    // answer.
    SseTestServer::Response loop = SseTestServer::status(307, {});
    loop.headers.append({ QByteArray("Location"), QByteArray("/v1/chat/completions") });
    QTest::newRow("redirect loop") << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none << loop << 1 << QByteArray()
                                   << QStringLiteral(
                                          "The AI endpoint kept redirecting the request: more than 10 redirects (the last HTTP 307).")
                                   << QStringLiteral("Quick sync?") << toHumanNormal << 0.5 << Transport::plain;
    // The wording of TLS failures is the TLS library's.
    QTest::newRow("https answered in plain HTTP")
        << QStringList { QStringLiteral("Hi") } << QByteArray() << none << SseTestServer::status(400, "plain HTTP") << 1 << QByteArray()
        << QString() << QString() << QString() << 0.0 << Transport::plainAnswersTls;
    // As in the row above, lastErrorLine is empty, so only a single non-empty error line is
    // required.
    QTest::newRow("untrusted certificate") << QStringList { QStringLiteral("Hi") } << QByteArray() << none << streamed << 1 << QByteArray()
                                           << QString() << QString() << QString() << 0.0 << Transport::untrustedTls;
}

void TestTranslateCommand::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, apiKey);
    QFETCH(SseTestServer::Response, response);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, lastErrorLine);
    QFETCH(QString, sentText);
    QFETCH(QString, systemPrompt);
    QFETCH(double, temperature);
    QFETCH(Transport, transport);

    SseTestServer server;
    // The untrusted-certificate transport needs the TLS listener; the other two use the plain one.
    QVERIFY(transport == Transport::untrustedTls ? server.listenWithUntrustedCertificate() : server.listen());
    server.setAnswerAtOnce(transport == Transport::plainAnswersTls);
    server.setFallback(response);
    QString endpoint = server.url(QStringLiteral("/v1/"));
    // For either TLS transport only the scheme changes: the program is told https at the same host
    // and port.
    if (transport != Transport::plain) {
        endpoint.replace(QStringLiteral("http:"), QStringLiteral("https:"));
    }

    // "--model test-model" is always passed, and the body check below expects it unchanged.
    const Outcome outcome = runTranslate(
        QStringList { QStringLiteral("--endpoint"), endpoint, QStringLiteral("--model"), QStringLiteral("test-model") } + arguments, input,
        apiKey);

    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    // Exit code 1 is a run-time failure and 2 a usage error; only for 1 is the exact single line
    // checked, while a usage error just needs some error output.
    if (exitCode == 1) {
        // The message and nothing else: no warning of a library after it.
        QCOMPARE(outcome.err.count('\n'), 1);
        QVERIFY2(!outcome.lastErrorLine().isEmpty(), outcome.err.constData());
        if (!lastErrorLine.isEmpty()) {
            QCOMPARE(outcome.lastErrorLine(), lastErrorLine);
        }
    } else if (exitCode == 0) {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        QVERIFY(!outcome.err.isEmpty());
    }
    // Checked for every non-empty key, failing rows included.
    if (!apiKey.isEmpty()) {
        QVERIFY(!outcome.err.contains(apiKey.toUtf8()));
    }

    const QList<SseTestServer::Request> requests = server.requests();
    if (sentText.isNull()) {
        QCOMPARE(requests.size(), 0);
        return;
    }
    // A response that redirects to its own address is asked for again and again.
    const bool loops = response.status == 307;
    // In a redirect loop the program sends the first request plus one per followed redirect,
    // HttpExchange::maximumRedirects of them, before giving up; only the first is inspected below.
    QCOMPARE(requests.size(), loops ? 1 + HttpExchange::maximumRedirects : 1);
    const SseTestServer::Request &request = requests.constFirst();
    QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
    // A null apiKey means no Authorization header at all; otherwise the header is "Bearer "
    // followed by the trimmed key.
    QCOMPARE(request.hasHeader("Authorization"), !apiKey.isNull());
    if (!apiKey.isNull()) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + apiKey.trimmed().toUtf8());
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("test-model"));
    QVERIFY(body.value(QStringLiteral("temperature")).toDouble() == temperature);
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    // The request holds exactly two messages: the system prompt first, then the user message
    // wrapping the sent text.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), systemPrompt);
    QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), PromptBuilder::userMessage(sentText));
}

void TestTranslateCommand::answerCannotDriveTheTerminal_data()
{
    // terminal chooses where standard output goes: a pseudo-terminal, or the usual QProcess pipe.
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("out");

    // Setting the clipboard and the title, clearing the screen (with ESC and
    // with the one-character CSI), and a second line.
    QTest::newRow("terminal") << true << QByteArray("Plain ]52;c;ZXZpbA==  words ]0;owned  [2J 2J end\nSecond line\n");
    // In a pipe the bytes pass unchanged, with the CSI as its UTF-8 pair C2 9B; on a terminal, as
    // the row above shows, each control becomes one space.
    QTest::newRow("pipe") << false
                          << QByteArray("Plain\x1b]52;c;ZXZpbA==\x07 words\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                                        "2J end\nSecond line\n");
}

void TestTranslateCommand::answerCannotDriveTheTerminal()
{
    QFETCH(bool, terminal);
    QFETCH(QByteArray, out);

    SseTestServer server;
    QVERIFY(server.listen());
    // The controls are spread over three events 20 ms apart, with the line feed at the start of
    // the third.
    server.setFallback(SseTestServer::events({ QStringLiteral("Plain\x1b]52;c;ZXZpbA==\a words"),
                                                 QStringLiteral("\x1b]0;owned\a\x1b[2J\u009b2J end"), QStringLiteral("\nSecond line") },
        std::chrono::milliseconds(20)));
    const QStringList arguments { QStringLiteral("--endpoint"), server.url(QStringLiteral("/v1")), QStringLiteral("Quick sync?") };

    // Through a pipe, standard error stays empty and the answer passes byte for byte.
    if (!terminal) {
        const Outcome outcome = runTranslate(arguments, QByteArray(), QString());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, out);
        QCOMPARE(outcome.err, QByteArray());
        return;
    }
    const QByteArray received = runOnTerminal(arguments);
    QVERIFY(!received.isEmpty());
    // The live line is drawn and erased with the program's own sequence;
    // the answer follows the last erasure.
    const QByteArray erase = "\r\x1b[K";
    QVERIFY2(received.contains(erase), received.constData());
    QCOMPARE(received.mid(received.lastIndexOf(erase) + erase.size()), out);
    QByteArray shown = received;
    shown.replace(erase, QByteArray());
    // Once the program's erase sequences are removed, no ESC, BEL or UTF-8 CSI may remain
    // anywhere, live line included; a failure prints the bytes as hex.
    for (const QByteArray &control : { QByteArray("\x1b"), QByteArray("\a"), QByteArray("\xc2\x9b") }) {
        QVERIFY2(!shown.contains(control), shown.toHex(' ').constData());
    }
}

void TestTranslateCommand::help()
{
    const Outcome outcome = runTranslate({ QStringLiteral("--help") }, QByteArray(), QString());
    QCOMPARE(outcome.exitCode, 0);
    // Each piece must appear in the help on standard output: the options, the tone names, the
    // key's variable and the standard-input mode.
    for (const char *mentioned : { "--to-corporate", "--tone", "shorter|normal|roast", "--regenerate", "--endpoint", "--model",
             "TRALVENTO_API_KEY", "standard input" }) {
        QVERIFY2(outcome.out.contains(mentioned), mentioned);
    }
    QCOMPARE(outcome.err, QByteArray());
}

// A run reads the settings; with nothing to change it must not rewrite the
// file (a rewrite is a new file put in place, so its time changes).
void TestTranslateCommand::unchangedSettingsAreNotWritten()
{
    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    // XDG_CONFIG_HOME points at a fresh folder for the program's settings and is restored on any
    // exit from the test, failed checks included.
    const QByteArray previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&previousConfigHome] { qputenv("XDG_CONFIG_HOME", previousConfigHome); });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    const QString path = configHome.filePath(QStringLiteral("Tralvento/Tralvento.conf"));
    {
        // Written in INI format and flushed when the object goes out of scope at the closing
        // brace, before the program reads the file.
        QSettings planted(path, QSettings::IniFormat);
        planted.setValue(QStringLiteral("provider"), QStringLiteral("openAICompatible"));
        planted.setValue(QStringLiteral("defaultTone"), QStringLiteral("roast"));
        planted.setValue(QStringLiteral("endpointModel"), QStringLiteral("stored-model"));
    }

    SseTestServer server;
    QVERIFY(server.listen());
    server.setFallback(SseTestServer::events({ QStringLiteral("Layoffs.") }));
    const QStringList arguments { QStringLiteral("--endpoint"), server.url(QStringLiteral("/v1/")), QStringLiteral("--model"),
        QStringLiteral("test-model") };
    const auto translate = [&] {
        const Outcome outcome = runTranslate(arguments, "We are rightsizing.", QString());
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.out, QByteArray("Layoffs.\n"));
    };

    // The first run may settle what the file lacks (the shortcut).
    translate();
    // The file as the first run left it; a missing file reads as empty and fails the next check.
    const QByteArray settled = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(settled.contains("defaultTone=roast"));
    // Both access and modification times are set to 1000000000 seconds after the epoch, so any
    // later write would show as a different time, even within the same second.
    const timespec longAgo[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), longAgo, 0), 0);
    const auto fileStatus = [&path] {
        struct stat status {};
        stat(QFile::encodeName(path).constData(), &status);
        return status;
    };
    // The inode number also catches a file replaced by a new one, even if its times were carried
    // over.
    const struct stat before = fileStatus();

    // Two more runs, each compared with the same snapshot, so a rewrite on the second run alone is
    // caught too.
    for (int run = 0; run < 2; ++run) {
        translate();
        const struct stat after = fileStatus();
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_ino, before.st_ino);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), settled);
    }
}

QTEST_GUILESS_MAIN(TestTranslateCommand)
#include "tst_translatecommand.moc"
