// The on-device model over a loopback server that speaks the local model
// service's documented API.

#include "OllamaChatLine.h"
#include "OllamaEndpoint.h"
#include "OllamaOnDeviceModel.h"
#include "OllamaTestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Availability = OnDeviceModel::Availability;
using Reply = OllamaTestServer::Reply;

// Tests the on-device model against an OllamaTestServer listening on loopback. Before each row,
// init points PATH at an empty temporary directory and starts a new server; cleanup restores PATH
// and OLLAMA_HOST. A test sets the server's /api/tags and /api/chat replies and aims the model at
// the server through OLLAMA_HOST in makeModel. It then opens a session, streams a response and
// gathers its signals into an Outcome, waiting with QTRY macros or QSignalSpy::wait so the event
// loop keeps turning. Declaring Reply as a metatype lets it serve as a QTest data column.
Q_DECLARE_METATYPE(OllamaTestServer::Reply)

namespace {

// Passed as the session's instructions; requestBody expects this exact text as the first,
// system-role message of the chat body.
const QString instructions = u"You translate corporate speak."_s;

// Both bounds are 300 ms, so timeout cases end quickly. keepAlivesAreNotProgress expects the
// silence bound back as "0.3 seconds", and its 12 writes of 50 ms (600 ms) are twice this bound.
OllamaLimits testLimits()
{
    OllamaLimits limits;
    limits.answer = 300ms;
    limits.silence = 300ms;
    return limits;
}

// One model with a chat family, whose time has nine fractional digits and a +01:00 offset. Tests
// use it when availability must be available and the chosen model must be llama3.2:latest.
Reply oneChatModel()
{
    return OllamaTestServer::tags({ { u"llama3.2:latest"_s, u"2025-01-10T09:00:00.123456789+01:00"_s, u"llama"_s } });
}

// A port on which nothing listens.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The port is read while the server listens, and the
    // server closes when it leaves scope on return, so nothing listens on it afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray closedHost()
{
    // A loopback address passes endpoint parsing, so the model does try to connect and is refused;
    // the availability rows treat that as the service not running.
    return "127.0.0.1:" + QByteArray::number(closedPort());
}

std::unique_ptr<OllamaOnDeviceModel> makeModel(const QByteArray &host)
{
    // Set before construction because OllamaEndpoint::fromEnvironment reads it there; cleanup puts
    // the caller's value back.
    qputenv("OLLAMA_HOST", host);
    return std::make_unique<OllamaOnDeviceModel>(OllamaEndpoint::fromEnvironment(), testLimits());
}

std::unique_ptr<OnDeviceSession> makeSession(OllamaOnDeviceModel &model)
{
    // Every test uses the same use case, guardrails and instructions, so requests differ only in
    // prompt and options.
    return model.makeSession(OnDeviceModel::UseCase::general, OnDeviceModel::Guardrails::permissiveContentTransformations, instructions);
}

// Records what one streamed response emitted. Each snapshot is the whole text so far, not a piece:
// the pieces "Lay" and "offs." give "Lay" and then "Layoffs.".
struct Outcome
{
    QStringList snapshots;
    bool finished = false;
    std::optional<OnDeviceModelError> error;

    // True once either signal has arrived, so QTRY waits end whichever way the answer ended.
    bool ended() const { return finished || error; }
};

// The response is the context object, so the connections go away with it. The lambdas hold the
// Outcome by reference, and each test declares its Outcome before the response so the Outcome is
// destroyed after it.
void collect(OnDeviceResponse *response, Outcome &outcome)
{
    QObject::connect(response, &OnDeviceResponse::snapshot, response, [&outcome](const QString &text) { outcome.snapshots.append(text); });
    QObject::connect(response, &OnDeviceResponse::finished, response, [&outcome] { outcome.finished = true; });
    QObject::connect(response, &OnDeviceResponse::failed, response, [&outcome](const OnDeviceModelError &error) { outcome.error = error; });
}

QJsonObject jsonBody(const OllamaTestServer::Request &request)
{
    // A body that is not a JSON object yields an empty object, so the checks on its members fail
    // instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

}

// Each data row gets its own server and PATH directory; init and cleanup stop PATH and OLLAMA_HOST
// from carrying over between rows.
class TestOllamaOnDeviceModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_savedPath = qgetenv("PATH");
        m_savedHost = qgetenv("OLLAMA_HOST");
        m_bin = std::make_unique<QTemporaryDir>();
        QVERIFY(m_bin->isValid());
        // PATH becomes an empty directory, so an "ollama" program is found only when a test writes
        // one there. availability uses this to tell an installed program from nothing installed.
        qputenv("PATH", QFile::encodeName(m_bin->path()));
        // A new server per row, so request logs, queued chats and tag replies never carry over
        // from an earlier row.
        m_server = std::make_unique<OllamaTestServer>();
        QVERIFY(m_server->listen());
    }

    void cleanup()
    {
        // The server goes first, then the environment is restored; the next init replaces the
        // temporary PATH directory.
        m_server.reset();
        qputenv("PATH", m_savedPath);
        qputenv("OLLAMA_HOST", m_savedHost);
    }

    void endpoint_data()
    {
        QTest::addColumn<QString>("hostVariable");
        QTest::addColumn<QString>("baseUrl");
        const QString fallback = u"http://127.0.0.1:11434"_s;
        QTest::newRow("unset") << QString() << fallback;
        QTest::newRow("address and port") << u"127.0.0.1:5000"_s << u"http://127.0.0.1:5000"_s;
        QTest::newRow("blanks around") << u"  127.0.0.1:6000 "_s << u"http://127.0.0.1:6000"_s;
        QTest::newRow("another loopback address") << u"127.1.2.3:5000"_s << u"http://127.1.2.3:5000"_s;
        QTest::newRow("localhost") << u"LocalHost"_s << fallback;
        QTest::newRow("port only") << u":5000"_s << u"http://127.0.0.1:5000"_s;
        QTest::newRow("http scheme uses its port") << u"http://127.0.0.1"_s << u"http://127.0.0.1:80"_s;
        QTest::newRow("path ignored") << u"http://127.0.0.1:5000/ollama"_s << u"http://127.0.0.1:5000"_s;
        QTest::newRow("IPv6 with port") << u"[::1]:5000"_s << u"http://[::1]:5000"_s;
        QTest::newRow("IPv6 alone") << u"::1"_s << u"http://[::1]:11434"_s;
        QTest::newRow("every interface") << u"0.0.0.0:5000"_s << u"http://127.0.0.1:5000"_s;
        QTest::newRow("private network") << u"192.168.1.20:11434"_s << fallback;
        QTest::newRow("public address") << u"http://203.0.113.7:5000"_s << fallback;
        QTest::newRow("host name") << u"ollama.example.com"_s << fallback;
        QTest::newRow("name starting like localhost") << u"localhost.example.com:5000"_s << fallback;
        QTest::newRow("https") << u"https://localhost:8443"_s << fallback;
        QTest::newRow("other scheme") << u"ftp://127.0.0.1:21"_s << fallback;
        QTest::newRow("port out of range") << u"127.0.0.1:99999"_s << fallback;
        QTest::newRow("port not a number") << u"127.0.0.1:abc"_s << fallback;
        QTest::newRow("unclosed bracket") << u"[::1:5000"_s << fallback;
    }
    void endpoint()
    {
        QFETCH(QString, hostVariable);
        QFETCH(QString, baseUrl);
        // Compares the string forms, so scheme, brackets and explicit port must all match.
        QCOMPARE(OllamaEndpoint::baseUrl(hostVariable).toString(), baseUrl);
    }

    void environmentOutsideLoopbackIsIgnored()
    {
        // The rejected address carries the server's real port. The result is still the default
        // URL, so the whole value is dropped and the port is not kept.
        qputenv("OLLAMA_HOST", "10.1.2.3:" + QByteArray::number(m_server->port()));
        QCOMPARE(OllamaOnDeviceModel().baseUrl(), OllamaEndpoint::defaultBaseUrl());
        // A default-constructed model also reads OLLAMA_HOST, shown here by getting the server's
        // port back.
        qputenv("OLLAMA_HOST", m_server->hostVariable());
        QCOMPARE(OllamaOnDeviceModel().baseUrl().port(), int(m_server->port()));
    }

    // Tests OllamaChatLine::parse on single lines. Escapes are decoded: a surrogate pair becomes
    // one emoji and a lone surrogate becomes U+FFFD. Keys are compared after unescaping. Content
    // comes only from message.content, never from "content" elsewhere. An error member yields its
    // text, or the raw JSON of a non-string value.
    void chatLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("done");
        // Null when the line has no error member.
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("piece") << OllamaTestServer::chatLine(u"Lay"_s).trimmed() << true << u"Lay"_s << false << none;
        QTest::newRow("last line") << OllamaTestServer::chatLine(u"."_s, true).trimmed() << true << u"."_s << true << none;
        QTest::newRow("escapes") << QByteArray("{\"message\":{\"content\":\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\ud83c\\udf89\"},\"done\":false}")
                                 << true << u"a\"b\\c/d\n\té🎉"_s << false << none;
        QTest::newRow("lone surrogate") << QByteArray("{\"message\":{\"content\":\"x\\udc00y\"}}") << true << u"x\uFFFDy"_s << false
                                        << none;
        QTest::newRow("escaped keys") << QByteArray("{\"m\\u0065ssage\":{\"cont\\u0065nt\":\"ok\"},\"d\\u006fne\":true}") << true << u"ok"_s
                                      << true << none;
        QTest::newRow("other members skipped") << QByteArray(
            "{\"model\":\"m\",\"x\":[1,-2.5e3,{\"content\":\"no\"},null,true],\"message\":{\"role\":\"assistant\","
            "\"images\":null,\"content\":\"yes\",\"tool_calls\":[]},\"content\":\"no\",\"eval_count\":12}")
                                               << true << u"yes"_s << false << none;
        QTest::newRow("error text") << QByteArray("{\"error\":\"model is loading\"}") << true << QString() << false
                                    << u"model is loading"_s;
        QTest::newRow("error object") << QByteArray("{\"error\":{\"code\":500}}") << true << QString() << false << u"{\"code\":500}"_s;
        // Each must be rejected: cut off, trailing text, a non-object top level, a raw tab in a
        // string, a bad literal, a leading zero, no digit after the point, an unknown or malformed
        // escape, a missing colon, a trailing comma, empty input, and arrays nested 200 deep.
        const QList<QByteArray> unreadable { "{\"message\":{\"content\":\"Lay\"}", "{\"done\":true} x", "[\"done\"]", "\"text\"",
            "{\"message\":{\"content\":\"a\tb\"}}", "{\"done\":tru}", "{\"n\":01}", "{\"n\":1.}", "{\"s\":\"\\x\"}", "{\"s\":\"\\u12g4\"}",
            "{\"a\" 1}", "{\"a\":1,}", "", "{\"a\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}" };
        for (const QByteArray &line : unreadable) {
            // Row names use the first 24 bytes, which differ between these lines; the empty line
            // gives just "unreadable ".
            QTest::newRow(QByteArray("unreadable " + line.left(24)).constData()) << line << false << QString() << false << none;
        }
    }
    void chatLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, readable);
        QFETCH(QString, content);
        QFETCH(bool, done);
        QFETCH(QString, error);
        const OllamaChatLine parsed = OllamaChatLine::parse(line);
        QCOMPARE(parsed.readable, readable);
        QCOMPARE(parsed.content, content);
        QCOMPARE(parsed.done, done);
        // A null error column means no error member at all, so whether an error exists is checked
        // apart from its text.
        QCOMPARE(parsed.error.has_value(), !error.isNull());
        QCOMPARE(parsed.error.value_or(QString()), error);
    }

    // serviceRuns picks the server or a closed port; answers=false makes the server silent;
    // programOnPath writes a stub "ollama". With no service, the stub decides between
    // deviceNotEligible and appleIntelligenceNotEnabled. A list of only embedding models,
    // including the qwen3-family one, counts as modelNotReady just like an empty list. An HTTP
    // error, a non-JSON body, a non-array model list and silence each give otherReason.
    void availability_data()
    {
        QTest::addColumn<bool>("serviceRuns");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("programOnPath");
        QTest::addColumn<Reply>("tags");
        QTest::addColumn<Availability>("availability");
        const Reply none;
        QTest::newRow("no service, no program") << false << false << false << none << Availability::deviceNotEligible;
        QTest::newRow("no service, program on PATH") << false << false << true << none << Availability::appleIntelligenceNotEnabled;
        QTest::newRow("a chat model") << true << true << false << oneChatModel() << Availability::available;
        QTest::newRow("no models") << true << true << true << OllamaTestServer::tags({}) << Availability::modelNotReady;
        QTest::newRow("embedding models only") << true << true << true
                                               << OllamaTestServer::tags(
                                                      { { u"nomic-embed-text:latest"_s, u"2025-01-10T09:00:00Z"_s, u"nomic-bert"_s },
                                                          { u"mxbai-large:latest"_s, u"2025-01-11T09:00:00Z"_s, u"bert"_s },
                                                          { u"qwen3-embedding:0.6b"_s, u"2025-01-12T09:00:00Z"_s, u"qwen3"_s } })
                                               << Availability::modelNotReady;
        QTest::newRow("HTTP error") << true << true << true << OllamaTestServer::status(500, "{\"error\":\"boom\"}")
                                    << Availability::otherReason;
        QTest::newRow("not JSON") << true << true << true << OllamaTestServer::status(200, "<html>hello</html>")
                                  << Availability::otherReason;
        QTest::newRow("no model list") << true << true << true << OllamaTestServer::status(200, "{\"models\":3}")
                                       << Availability::otherReason;
        QTest::newRow("accepts and never answers") << true << false << true << oneChatModel() << Availability::otherReason;
    }
    void availability()
    {
        QFETCH(bool, serviceRuns);
        QFETCH(bool, answers);
        QFETCH(bool, programOnPath);
        QFETCH(Reply, tags);
        QFETCH(Availability, availability);
        // An empty file with owner execute permission; only its presence on PATH matters.
        if (programOnPath) {
            QFile program(m_bin->filePath(u"ollama"_s));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_server->setTags(tags);
        m_server->setSilent(!answers);
        const auto model = makeModel(serviceRuns ? m_server->hostVariable() : closedHost());
        QSignalSpy changed(model.get(), &OllamaOnDeviceModel::availabilityChanged);
        int turns = 0;
        // The 10 ms ticker counts event-loop turns, which shows that a check stuck on a silent
        // server does not block the loop.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start(10);

        // Answers at once, before anything is known.
        QCOMPARE(model->availability(), Availability::available);
        QCOMPARE(changed.count(), 0);
        // The first read started a check in the background; a single availabilityChanged then
        // brings its result.
        QVERIFY(changed.wait(5000));
        QCOMPARE(model->availability(), availability);
        if (serviceRuns && !answers) {
            // The loop ran while the check waited.
            QVERIFY(turns > 0);
        }
    }

    // A read returns the last known result at once and starts a check unless one is already
    // running.
    void answersWithTheLastCheckAndChecksAgain()
    {
        m_server->setTags(oneChatModel());
        const auto model = makeModel(m_server->hostVariable());
        QSignalSpy changed(model.get(), &OllamaOnDeviceModel::availabilityChanged);
        model->availability();
        model->availability();
        QVERIFY(changed.wait(5000));
        // Reads while a check runs join it.
        QCOMPARE(m_server->requests("/api/tags").size(), 1);

        m_server->setTags(OllamaTestServer::tags({}));
        QCOMPARE(model->availability(), Availability::available);
        QVERIFY(changed.wait(5000));
        // That read started the next check.
        QCOMPARE(model->availability(), Availability::modelNotReady);
        // Three checks in all: the first shared by the two early reads, one started by the read
        // that returned available, and one started by the read that returned modelNotReady.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests("/api/tags").size(), 3, 5000);
    }

    // Follows a translation's order of calls. The check started by the availability read is
    // reused, so the chat adds no second /api/tags request.
    void requestBody()
    {
        m_server->setTags(oneChatModel());
        m_server->enqueueChat(OllamaTestServer::chat({ u"Fine."_s }));
        const auto model = makeModel(m_server->hostVariable());
        // The way a translation asks: availability first, then the response.
        QCOMPARE(model->availability(), Availability::available);
        const auto session = makeSession(*model);
        const QString prompt = u"Translate this:\n\"\"\"\nSynergy, «now».\n\"\"\""_s;
        Outcome outcome;
        // The options are temperature and token limit: 1.2 and 400 come back as
        // options.temperature and options.num_predict.
        const auto response = session->streamResponse(prompt, { 1.2, 400 });
        collect(response.get(), outcome);
        // Nothing is emitted inside streamResponse, so connecting the signals afterwards loses
        // none of them.
        QCOMPARE(outcome.ended(), false);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 5000);
        QVERIFY(outcome.finished);

        QCOMPARE(m_server->requests("/api/tags").size(), 1);
        const QList<OllamaTestServer::Request> chats = m_server->requests("/api/chat");
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().method, QByteArray("POST"));
        const QJsonObject body = jsonBody(chats.first());
        QCOMPARE(body.value(u"model"_s).toString(), u"llama3.2:latest"_s);
        // stream is true, so the service replies with one JSON line per piece.
        QCOMPARE(body.value(u"stream"_s), QJsonValue(true));
        const QJsonArray messages = body.value(u"messages"_s).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject(), (QJsonObject { { u"role"_s, u"system"_s }, { u"content"_s, instructions } }));
        QCOMPARE(messages.at(1).toObject(), (QJsonObject { { u"role"_s, u"user"_s }, { u"content"_s, prompt } }));
        const QJsonObject options = body.value(u"options"_s).toObject();
        QCOMPARE(options.value(u"temperature"_s).toDouble(), 1.2);
        QCOMPARE(options.value(u"num_predict"_s).toInt(), 400);
    }

    // The newest model by modified time wins among those that are not embeddings. mistral:7b
    // (February) beats gemma3:4b and llama3.2:latest; the March models are newer but are
    // embeddings and so are skipped.
    void modelChoice_data()
    {
        QTest::addColumn<Reply>("tags");
        QTest::addColumn<QString>("model");
        QTest::newRow("newest chat model, embedding models skipped")
            << OllamaTestServer::tags({ { u"llama3.2:latest"_s, u"2025-01-10T09:00:00Z"_s, u"llama"_s },
                   { u"nomic-embed-text:latest"_s, u"2025-03-01T09:00:00Z"_s, u"nomic-bert"_s },
                   { u"mistral:7b"_s, u"2025-02-01T09:00:00.5Z"_s, u"llama"_s },
                   { u"all-minilm:latest"_s, u"2025-03-02T09:00:00Z"_s, u"bert"_s },
                   { u"gemma3:4b"_s, u"2025-01-20T09:00:00Z"_s, u"gemma3"_s } })
            << u"mistral:7b"_s;
        // 10:00 at +09:00 is 01:00 UTC, before 02:00 UTC.
        QTest::newRow("times in different zones")
            << OllamaTestServer::tags({ { u"qwen2.5:3b"_s, u"2025-06-01T10:00:00+09:00"_s, u"qwen2"_s },
                   { u"phi3:mini"_s, u"2025-06-01T02:00:00.000000001Z"_s, u"phi3"_s } })
            << u"phi3:mini"_s;
        // "yesterday" cannot be read as a time, so it ranks below even a 2024 date.
        QTest::newRow("unreadable date counts as oldest") << OllamaTestServer::tags(
            { { u"odd:latest"_s, u"yesterday"_s, u"llama"_s }, { u"llama3.2:latest"_s, u"2024-01-01T00:00:00Z"_s, u"llama"_s } })
                                                          << u"llama3.2:latest"_s;
    }
    void modelChoice()
    {
        QFETCH(Reply, tags);
        QFETCH(QString, model);
        m_server->setTags(tags);
        m_server->enqueueChat(OllamaTestServer::chat({ u"Fine."_s }));
        // No availability read comes first here, yet the body names the newest model, so the
        // response ran the model check itself.
        const auto onDevice = makeModel(m_server->hostVariable());
        const auto session = makeSession(*onDevice);
        Outcome outcome;
        const auto response = session->streamResponse(u"Hi"_s, { 0.5, 400 });
        collect(response.get(), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 5000);
        QCOMPARE(m_server->requests("/api/chat").size(), 1);
        QCOMPARE(jsonBody(m_server->requests("/api/chat").first()).value(u"model"_s).toString(), model);
    }

    void streaming_data()
    {
        QTest::addColumn<Reply>("chat");
        QTest::addColumn<QStringList>("snapshots");
        // Empty when the answer finishes normally.
        QTest::addColumn<QString>("error");
        using Server = OllamaTestServer;

        // Five lines with a bare "\n" between the second and third. ö, … and 🎉 take 2, 3 and 4
        // UTF-8 bytes, so 3-byte writes cut through them and the reader must hold partial bytes
        // until the rest arrives. The blank line and the empty done line add no snapshot.
        const QByteArray pieces = Server::chatLine(u"Lay"_s) + Server::chatLine(u"öffs"_s) + "\n" + Server::chatLine(u" …"_s)
            + Server::chatLine(u"🎉"_s) + Server::chatLine(QString(), true);
        QTest::newRow("split across writes and inside characters")
            << Server::split(pieces, 3) << QStringList { u"Lay"_s, u"Layöffs"_s, u"Layöffs …"_s, u"Layöffs …🎉"_s } << QString();
        // The done line's own content still counts: "offs." gives a second snapshot.
        QTest::newRow("last piece with done") << Server::split(Server::chatLine(u"Lay"_s) + Server::chatLine(u"offs."_s, true), 1000)
                                              << QStringList { u"Lay"_s, u"Layoffs."_s } << QString();
        // chopped(1) drops the final line feed; the done line is still read at the end of the
        // body, so the answer finishes normally.
        QTest::newRow("last line without a line feed")
            << Server::split(Server::chatLine(u"Lay"_s) + Server::chatLine(QString(), true).chopped(1), 1000) << QStringList { u"Lay"_s }
            << QString();

        // The error line ends the answer with its text as the description; the "offs" line after
        // it never becomes a snapshot.
        QTest::newRow("error line mid-stream") << Server::split(
            Server::chatLine(u"Lay"_s) + "{\"error\":\"an error was encountered while running the model\"}\n" + Server::chatLine(u"offs"_s),
            1000) << QStringList { u"Lay"_s } << u"an error was encountered while running the model"_s;
        // When an HTTP error body has a JSON error member, that member's text alone is the
        // description.
        QTest::newRow("missing model") << Server::status(
            404, "{\"error\":\"model \\\"llama3.2:latest\\\" not found, try pulling it first\"}")
                                       << QStringList() << u"model \"llama3.2:latest\" not found, try pulling it first"_s;
        // Without JSON, the description is a fixed sentence with the status, followed by the
        // trimmed body.
        QTest::newRow("HTTP error without JSON") << Server::status(500, "Internal Server Error\n") << QStringList()
                                                 << u"The on-device model service answered with HTTP 500. Internal Server Error"_s;
        QTest::newRow("HTTP error with an object")
            << Server::status(400, "{\"error\":{\"message\":\"bad\"}}") << QStringList() << u"{\"message\":\"bad\"}"_s;
        // The body is not read as JSON, so the fallback sentence is used with only the body's
        // first 300 bytes.
        const QByteArray deep = "{\"error\":" + QByteArray(30000, '[') + QByteArray(30000, ']') + "}";
        QTest::newRow("HTTP error nested 30,000 deep") << Server::status(
            500, deep) << QStringList() << u"The on-device model service answered with HTTP 500. "_s + QString::fromLatin1(deep.left(300));
        // chat() ends with a done line; removing it and dropping the connection leaves a closed
        // socket partway through the answer.
        Reply dropped = Server::chat({ u"Lay"_s });
        dropped.writes.removeLast();
        dropped.ending = OllamaTestServer::Ending::drop;
        QTest::newRow("connection dropped before done")
            << dropped << QStringList { u"Lay"_s }
            << u"The on-device model service closed the connection before the answer was complete."_s;
        // Here the body ends cleanly but with no done line, which has its own message.
        QTest::newRow("body ends without done") << Server::split(Server::chatLine(u"Lay"_s), 1000) << QStringList { u"Lay"_s }
                                                << u"The on-device model service ended the answer before it was complete."_s;
        Reply silent = Server::split(Server::chatLine(u"Lay"_s), 1000);
        // hang keeps the connection open after "Lay", so the time bounds from testLimits end the
        // answer.
        silent.ending = OllamaTestServer::Ending::hang;
        QTest::newRow("done never sent") << silent << QStringList { u"Lay"_s }
                                         << u"The on-device model service stopped answering before the answer was complete."_s;
        QTest::newRow("not JSON") << Server::split(Server::chatLine(u"Lay"_s) + "<html>Bad Gateway</html>\n", 1000)
                                  << QStringList { u"Lay"_s } << u"The on-device model service sent a line that is not valid JSON."_s;
        // 2 MiB with no line feed, sent in 256 KiB writes, passes the 1 MiB line limit long before
        // any line end. hang keeps the body from ending first.
        Reply huge = Server::split(Server::chatLine(u"Lay"_s) + QByteArray(2 * 1024 * 1024, 'x') + "\n", 256 * 1024);
        huge.ending = OllamaTestServer::Ending::hang;
        QTest::newRow("line of megabytes") << huge << QStringList { u"Lay"_s }
                                           << u"The on-device model service sent a line longer than 1 MiB."_s;
        Reply endless;
        endless.writes = { { {}, Server::chatLine(u"Lay"_s) }, { {}, QByteArray(64 * 1024, 'x') } };
        // repeatLast keeps sending the 64 KiB write, so only the line limit can end this answer,
        // about 16 writes after "Lay".
        endless.ending = OllamaTestServer::Ending::repeatLast;
        QTest::newRow("line that never ends") << endless << QStringList { u"Lay"_s }
                                              << u"The on-device model service sent a line longer than 1 MiB."_s;
    }
    void streaming()
    {
        QFETCH(Reply, chat);
        QFETCH(QStringList, snapshots);
        QFETCH(QString, error);
        m_server->setTags(oneChatModel());
        // The row's reply becomes the next /api/chat answer, while the check always sees
        // oneChatModel.
        m_server->enqueueChat(chat);
        QSignalSpy closedEarly(m_server.get(), &OllamaTestServer::clientClosedEarly);
        const auto model = makeModel(m_server->hostVariable());
        const auto session = makeSession(*model);
        Outcome outcome;
        const auto response = session->streamResponse(u"Hi"_s, { 0.5, 400 });
        collect(response.get(), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 5000);

        QCOMPARE(outcome.snapshots, snapshots);
        if (error.isEmpty()) {
            QVERIFY(outcome.finished);
            QVERIFY(!outcome.error);
            return;
        }
        QVERIFY(!outcome.finished);
        QCOMPARE(outcome.error->kind, OnDeviceModelError::Kind::generation);
        QCOMPARE(outcome.error->description, error);
        // With hang or repeatLast the server never ends the body, so clientClosedEarly fires only
        // if the client drops the connection.
        if (chat.ending == OllamaTestServer::Ending::hang || chat.ending == OllamaTestServer::Ending::repeatLast) {
            // The client let go of an answer that had not ended.
            QTRY_COMPARE_WITH_TIMEOUT(closedEarly.count(), 1, 5000);
        }
    }

    void keepAlivesAreNotProgress_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Whether the line moves the answer on: the model's thinking does.
        QTest::addColumn<bool>("progress");
        QTest::newRow("blank line") << QByteArray("\n") << false;
        QTest::newRow("blanks and a carriage return") << QByteArray(" \t\r\n") << false;
        QTest::newRow("empty content") << OllamaTestServer::chatLine(QString()) << false;
        QTest::newRow("no message") << QByteArray("{\"model\":\"llama3.2\",\"done\":false}\n") << false;
        QTest::newRow("empty thinking") << QByteArray("{\"message\":{\"content\":\"\",\"thinking\":\"\"},\"done\":false}\n") << false;
        QTest::newRow("thinking") << QByteArray(
            "{\"message\":{\"role\":\"assistant\",\"content\":\"\",\"thinking\":\"Hm\"},\"done\":false}\n")
                                  << true;
        QTest::newRow("thinking escaped") << QByteArray("{\"message\":{\"thinking\":\"\\n\"},\"done\":false}\n") << true;
    }
    void keepAlivesAreNotProgress()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, progress);
        // The line again and again, for twice the silence bound, between
        // two pieces of the answer.
        Reply chat = OllamaTestServer::chat({ u"Lay"_s, u"offs."_s }, 50ms);
        // Each insert at index 1 lands before the earlier ones; all the lines are the same, so
        // order does not matter.
        for (int i = 0; i < 12; ++i) {
            chat.writes.insert(1, { 50ms, line });
        }
        m_server->setTags(oneChatModel());
        m_server->enqueueChat(chat);
        const auto model = makeModel(m_server->hostVariable());
        const auto session = makeSession(*model);
        Outcome outcome;
        const auto response = session->streamResponse(u"Hi"_s, { 0.5, 400 });
        collect(response.get(), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 5000);

        if (progress) {
            QCOMPARE(outcome.snapshots, (QStringList { u"Lay"_s, u"Layoffs."_s }));
            QVERIFY(outcome.finished);
            return;
        }
        QCOMPARE(outcome.snapshots, QStringList { u"Lay"_s });
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind, OnDeviceModelError::Kind::generation);
        QCOMPARE(outcome.error->description, u"The on-device model service sent nothing new for 0.3 seconds."_s);
    }

    void serviceGoneBeforeTheChat()
    {
        m_server->setTags(oneChatModel());
        // The service stops right after answering the check.
        connect(m_server.get(), &OllamaTestServer::requestReceived, m_server.get(), [this](const OllamaTestServer::Request &request) {
            if (request.target == "/api/tags") {
                // Closing from requestReceived stops the listener, so the chat after the check
                // finds no service.
                m_server->close();
            }
        });
        const auto model = makeModel(m_server->hostVariable());
        QSignalSpy changed(model.get(), &OllamaOnDeviceModel::availabilityChanged);
        const auto session = makeSession(*model);
        Outcome outcome;
        const auto response = session->streamResponse(u"Hi"_s, { 0.5, 400 });
        collect(response.get(), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 5000);
        QVERIFY(outcome.error);
        // With the service gone and no stub on PATH, the failure is reported as unavailable with
        // deviceNotEligible, not as a generation error.
        QCOMPARE(outcome.error->kind, OnDeviceModelError::Kind::unavailable);
        QCOMPARE(outcome.error->unavailability, Availability::deviceNotEligible);
        // The failure checked again, so the next reader already knows.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
        QCOMPARE(model->availability(), Availability::deviceNotEligible);
    }

    void stopClosesTheConnection_data()
    {
        QTest::addColumn<bool>("destroyInsteadOfCancel");
        QTest::newRow("cancel") << false;
        QTest::newRow("destroy") << true;
    }
    // The 200 ms delay on "offs" leaves room to stop after "Lay", and hang keeps the answer open,
    // so only the client can close it. Cancelling and destroying the response both close the
    // connection, and neither emits finished or failed.
    void stopClosesTheConnection()
    {
        QFETCH(bool, destroyInsteadOfCancel);
        m_server->setTags(oneChatModel());
        Reply endless = OllamaTestServer::chat({ u"Lay"_s, u"offs"_s });
        endless.writes.removeLast();
        endless.writes.last().delay = 200ms;
        endless.ending = OllamaTestServer::Ending::hang;
        m_server->enqueueChat(endless);
        QSignalSpy closedEarly(m_server.get(), &OllamaTestServer::clientClosedEarly);
        const auto model = makeModel(m_server->hostVariable());
        const auto session = makeSession(*model);
        Outcome outcome;
        auto response = session->streamResponse(u"Hi"_s, { 0.5, 400 });
        collect(response.get(), outcome);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.snapshots, QStringList { u"Lay"_s }, 5000);

        if (destroyInsteadOfCancel) {
            response.reset();
        } else {
            response->cancel();
        }
        QVERIFY(closedEarly.wait(5000));
        // The second piece was due after the cancellation: nothing follows.
        QTest::qWait(300);
        // The 300 ms wait goes past the time "offs" was due.
        QCOMPARE(outcome.snapshots, QStringList { u"Lay"_s });
        QVERIFY(!outcome.ended());
    }

    void prewarm_data()
    {
        QTest::addColumn<Reply>("tags");
        QTest::addColumn<bool>("loads");
        QTest::newRow("a model to load") << oneChatModel() << true;
        QTest::newRow("nothing to load") << OllamaTestServer::tags({}) << false;
    }
    // prewarm sends nothing at once; it starts the availability check. Only when that finds a chat
    // model does it post a chat with no messages for that model. The session from makeSession is a
    // temporary, gone after the prewarm call, yet the load runs until the model itself is reset.
    void prewarm()
    {
        QFETCH(Reply, tags);
        QFETCH(bool, loads);
        m_server->setTags(tags);
        // Loading never ends.
        Reply loading;
        loading.ending = OllamaTestServer::Ending::hang;
        // A chat with nothing queued hangs, so the load never completes on its own.
        m_server->setChatFallback(loading);
        auto model = makeModel(m_server->hostVariable());
        QSignalSpy changed(model.get(), &OllamaOnDeviceModel::availabilityChanged);
        QSignalSpy closedEarly(m_server.get(), &OllamaTestServer::clientClosedEarly);

        makeSession(*model)->prewarm();
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(changed.wait(5000));
        if (!loads) {
            // Leaves 100 ms for a chat request to arrive if one were sent.
            QTest::qWait(100);
            QCOMPARE(m_server->requests("/api/chat").size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests("/api/chat").size(), 1, 5000);
        const QJsonObject body = jsonBody(m_server->requests("/api/chat").first());
        QCOMPARE(body.value(u"model"_s).toString(), u"llama3.2:latest"_s);
        QCOMPARE(body.value(u"messages"_s).toArray(), QJsonArray());
        // Nothing waited for the load; going away ends it.
        model.reset();
        QVERIFY(closedEarly.wait(5000));
    }

private:
    // The caller's PATH and OLLAMA_HOST, which the tests overwrite; cleanup restores both.
    QByteArray m_savedPath;
    QByteArray m_savedHost;
    // Kept as a member so the directory used as PATH exists until the next init replaces it.
    std::unique_ptr<QTemporaryDir> m_bin;
    std::unique_ptr<OllamaTestServer> m_server;
};

// Runs under a QCoreApplication; none of these tests need a GUI.
QTEST_GUILESS_MAIN(TestOllamaOnDeviceModel)
#include "tst_ollamaondevicemodel.moc"
