// The local model provider over a loopback server that speaks the local
// model service's documented API.

#include "LocalModelChatLine.h"
#include "LocalModelEndpoint.h"
#include "LocalModelProvider.h"
#include "LocalModelService.h"
#include "PromptBuilder.h"
#include "QuickTry.h"
#include "SseTestServer.h"
#include "Text.h"

#include <QCoroTask>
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
using Availability = LocalModelAvailability;
using Server = SseTestServer;
using Reply = SseTestServer::Response;

// Lets a Reply serve as a QTest data column.
Q_DECLARE_METATYPE(SseTestServer::Response)

namespace {

// Short bounds for the wait for an answer and for silence, so the tests that run into them end
// quickly.
LocalModelService::Limits testLimits()
{
    LocalModelService::Limits limits;
    limits.answer = 300ms;
    limits.silence = 300ms;
    return limits;
}

// A tags reply with a single chat model whose time has fractional seconds and a zone offset.
Reply oneChatModel()
{
    return Server::tags({ { u"llama3.2:latest"_s, u"2025-01-10T09:00:00.123456789+01:00"_s, u"llama"_s } });
}

// A port on which nothing listens.
quint16 closedPort()
{
    // The server closes when it goes out of scope on return, so the port it was given has no
    // listener afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray closedHost()
{
    return "127.0.0.1:" + QByteArray::number(closedPort());
}

// The variable must be set before fromEnvironment reads it; the endpoint is fixed when the service
// is built. The service is shared because the provider takes a shared_ptr.
std::shared_ptr<LocalModelService> makeService(const QByteArray &host, const LocalModelService::Limits &limits = testLimits())
{
    qputenv("OLLAMA_HOST", host);
    return std::make_shared<LocalModelService>(LocalModelEndpoint::fromEnvironment(), limits);
}

struct Outcome
{
    QStringList elements;
    std::optional<StreamError> error;
};

// Same as in the on-device test: consume the stream to its end, then keep its error.
QCoro::Task<Outcome> drain(TranslationStream stream)
{
    Outcome outcome;
    while (const auto element = co_await stream.next()) {
        outcome.elements.append(*element);
    }
    outcome.error = stream.error();
    co_return outcome;
}

Outcome run(TranslationStream stream)
{
    return QCoro::waitFor(drain(std::move(stream)));
}

// Reads a single element so the test can act on the stream while it is still running.
QCoro::Task<std::optional<QString>> nextElement(TranslationStream &stream)
{
    co_return co_await stream.next();
}

// The provider is a temporary that is gone before the stream is read.
TranslationStream translate(const std::shared_ptr<LocalModelService> &service, const QString &text, double creativity = 0.5,
    Tone tone = Tone::normal, Direction direction = Direction::toHuman)
{
    // A temporary provider, as every run gets: the stream must outlive it.
    return LocalModelProvider(service).translate(text, tone, direction, creativity);
}

// A body that is not a JSON object yields an empty object, so the comparisons on it fail visibly.
QJsonObject jsonBody(const SseTestServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The service's text as shown: one printable line of at most 300 characters.
StreamError generation(const QString &text)
{
    return StreamError::platform(Text::printableExcerpt(text, 300));
}

}

class TestLocalModelProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // PATH and OLLAMA_HOST are saved here and restored in cleanup, since tests change both.
        m_savedPath = qgetenv("PATH");
        m_savedHost = qgetenv("OLLAMA_HOST");
        m_bin = std::make_unique<QTemporaryDir>();
        QVERIFY(m_bin->isValid());
        // PATH points at an empty temporary directory, so the program is found only when a test
        // creates it there.
        qputenv("PATH", QFile::encodeName(m_bin->path()));
        m_server = std::make_unique<SseTestServer>();
        QVERIFY(m_server->listen());
        // By default /api/show reports only the completion capability.
        m_server->setAnswer("/api/show", Server::show(QStringList { u"completion"_s }));
    }

    void cleanup()
    {
        // The server goes first, then the environment is restored, so the next test starts from
        // the saved values.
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
        QCOMPARE(LocalModelEndpoint::baseUrl(hostVariable).toString(), baseUrl);
    }

    void environmentOutsideLoopbackIsIgnored()
    {
        // A non-loopback address is ignored even when its port matches the live server.
        qputenv("OLLAMA_HOST", QByteArray("10.1.2.3:" + QByteArray::number(m_server->port())));
        QCOMPARE(LocalModelEndpoint::fromEnvironment(), LocalModelEndpoint::defaultBaseUrl());
        // Restored to the server's own address, the port is read back.
        qputenv("OLLAMA_HOST", m_server->hostVariable());
        QCOMPARE(LocalModelEndpoint::fromEnvironment().port(), int(m_server->port()));
    }

    // Rows cover JSON escapes and surrogate pairs, a lone surrogate or invalid UTF-8 turned into
    // U+FFFD, escaped keys, skipped members, repeated members where the last one wins, values of
    // the wrong type, and error members.
    void chatLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("done");
        // Null when the line has no error member.
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("piece") << Server::chatLine(u"Lay"_s).trimmed() << true << u"Lay"_s << false << none;
        QTest::newRow("last line") << Server::chatLine(u"."_s, true).trimmed() << true << u"."_s << true << none;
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
        // The last "done" is 1, not a boolean, so done comes out false; the last "message" wins,
        // giving "b", and its "thinking" member is not content.
        QTest::newRow("the last of repeated members")
            << QByteArray("{\"done\":true,\"message\":{\"content\":\"a\"},\"done\":1,\"message\":{\"thinking\":\"t\",\"content\":\"b\"}}")
            << true << u"b"_s << false << none;
        // When the last "content" is an object, the content is null but the line is still readable
        // and done is read.
        QTest::newRow("content that is not text")
            << QByteArray("{\"message\":{\"content\":\"a\",\"content\":{\"text\":\"b\"}},\"done\":true}") << true << QString() << true
            << none;
        QTest::newRow("a message that is not an object")
            << QByteArray("{\"message\":{\"content\":\"a\"},\"message\":[\"b\"]}") << true << QString() << false << none;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"message\":{\"content\":\"a\xff\"}}") << true << u"a\uFFFD"_s << false << none;
        QTest::newRow("error text") << QByteArray("{\"error\":\"model is loading\"}") << true << QString() << false
                                    << u"model is loading"_s;
        QTest::newRow("error object") << QByteArray("{\"error\":{\"code\":500}}") << true << QString() << false << u"{\"code\":500}"_s;
        // Each of these must be unreadable: a cut-off object, trailing text, a top level that is
        // not an object, a raw tab inside a string, a misspelled literal, a leading zero, a
        // decimal point with no digits, bad escapes, a missing colon, a trailing comma, an empty
        // line, and nesting 200 levels deep.
        const QList<QByteArray> unreadable { "{\"message\":{\"content\":\"Lay\"}", "{\"done\":true} x", "[\"done\"]", "\"text\"",
            "{\"message\":{\"content\":\"a\tb\"}}", "{\"done\":tru}", "{\"n\":01}", "{\"n\":1.}", "{\"s\":\"\\x\"}", "{\"s\":\"\\u12g4\"}",
            "{\"a\" 1}", "{\"a\":1,}", "", "{\"a\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}" };
        for (const QByteArray &line : unreadable) {
            // Names use the first 24 bytes of each line, which keeps them short.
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
        const LocalModelChatLine parsed = LocalModelChatLine::parse(line);
        QCOMPARE(parsed.readable, readable);
        QCOMPARE(parsed.content, content);
        QCOMPARE(parsed.done, done);
        // A null QString in the error column means the line has no error member. An error object
        // is expected back as its compact JSON text.
        QCOMPARE(parsed.error.has_value(), !error.isNull());
        QCOMPARE(parsed.error.value_or(QString()), error);
    }

    // Nothing listening and no program gives notInstalled, and with the program on PATH
    // notRunning. A chat model gives available; no models, or embedding models only, give noModel.
    // An HTTP error, non-JSON, a missing model list or silence all give otherReason.
    void availability_data()
    {
        QTest::addColumn<bool>("serviceRuns");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("programOnPath");
        QTest::addColumn<Reply>("tags");
        QTest::addColumn<Availability>("availability");
        const Reply none;
        QTest::newRow("no service, no program") << false << false << false << none << Availability::notInstalled;
        QTest::newRow("no service, program on PATH") << false << false << true << none << Availability::notRunning;
        QTest::newRow("a chat model") << true << true << false << oneChatModel() << Availability::available;
        QTest::newRow("no models") << true << true << true << Server::tags({}) << Availability::noModel;
        // Three models that must all count as embedding models, told apart from chat models by
        // family or by name.
        QTest::newRow("embedding models only") << true << true << true
                                               << Server::tags(
                                                      { { u"nomic-embed-text:latest"_s, u"2025-01-10T09:00:00Z"_s, u"nomic-bert"_s },
                                                          { u"mxbai-large:latest"_s, u"2025-01-11T09:00:00Z"_s, u"bert"_s },
                                                          { u"qwen3-embedding:0.6b"_s, u"2025-01-12T09:00:00Z"_s, u"qwen3"_s } })
                                               << Availability::noModel;
        QTest::newRow("HTTP error") << true << true << true << Server::status(500, "{\"error\":\"boom\"}") << Availability::otherReason;
        QTest::newRow("not JSON") << true << true << true << Server::status(200, "<html>hello</html>") << Availability::otherReason;
        QTest::newRow("no model list") << true << true << true << Server::status(200, "{\"models\":3}") << Availability::otherReason;
        QTest::newRow("accepts and never answers") << true << false << true << oneChatModel() << Availability::otherReason;
    }
    void availability()
    {
        QFETCH(bool, serviceRuns);
        QFETCH(bool, answers);
        QFETCH(bool, programOnPath);
        QFETCH(Reply, tags);
        QFETCH(Availability, availability);
        if (programOnPath) {
            // An empty file, made executable, in the directory that PATH points at.
            QFile program(m_bin->filePath(u"ollama"_s));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_server->setAnswer("/api/tags", tags);
        m_server->setSilent(!answers);
        // A service that never answers is waited out in full.
        LocalModelService::Limits limits = testLimits();
        if (!answers) {
            limits.answer = 100ms;
        }
        const auto service = makeService(serviceRuns ? m_server->hostVariable() : closedHost(), limits);
        QSignalSpy changed(service.get(), &LocalModelService::availabilityChanged);
        int turns = 0;
        // Counts event-loop turns while the check runs, to show the check does not block the
        // thread.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start(10);

        // Answers at once, before anything is known.
        QCOMPARE(LocalModelProvider::availabilityMessage(service.get()), std::nullopt);
        QCOMPARE(changed.count(), 0);
        // The first result arrives with the first availabilityChanged signal.
        QVERIFY(changed.wait(5000));
        QCOMPARE(service->lastAvailability(), availability);
        QCOMPARE(LocalModelProvider::availabilityMessage(service.get()), LocalModelProvider::message(availability));
        if (serviceRuns && !answers) {
            // The loop ran while the check waited.
            QVERIFY(turns > 0);
        }
    }

    void availabilityMessage_data()
    {
        QTest::addColumn<Availability>("availability");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("available") << Availability::available << std::optional<QString>();
        QTest::newRow("not installed")
            << Availability::notInstalled
            << std::optional(
                   u"No on-device model is installed. Install Ollama, or switch to a custom endpoint in Settings › AI Provider."_s);
        QTest::newRow("not running") << Availability::notRunning
                                     << std::optional(
                                            u"The on-device model service isn’t running. Start Ollama, or choose another provider."_s);
        QTest::newRow("no model") << Availability::noModel
                                  << std::optional(u"No on-device model is downloaded yet. Run “ollama pull llama3.2”, then try again."_s);
        QTest::newRow("other reason") << Availability::otherReason << std::optional(u"The on-device model isn’t available right now."_s);
    }
    void availabilityMessage()
    {
        QFETCH(Availability, availability);
        QFETCH(std::optional<QString>, message);
        QCOMPARE(LocalModelProvider::message(availability), message);
    }

    // A null service is handled like a missing install: a fixed message, a prewarm that does
    // nothing visible here, and a translation that ends as unavailable.
    void noServiceMeansNotInstalled()
    {
        QVERIFY(LocalModelProvider::availabilityMessage(nullptr)->startsWith(u"No on-device model is installed."_s));
        LocalModelProvider::prewarm(nullptr);
        const Outcome outcome = run(LocalModelProvider(nullptr).translate(u"Let’s circle back."_s, Tone::normal, Direction::toHuman, 0.5));
        QCOMPARE(outcome.error->translationError()->errorCase(), TranslationError::Case::localModelUnavailable);
    }

    void answersWithTheLastCheckAndChecksAgain()
    {
        m_server->setAnswer("/api/tags", oneChatModel());
        const auto service = makeService(m_server->hostVariable());
        QSignalSpy changed(service.get(), &LocalModelService::availabilityChanged);
        // Two reads in a row while the first check is still running.
        service->availability();
        service->availability();
        QVERIFY(changed.wait(5000));
        // Reads while a check runs join it.
        QCOMPARE(m_server->requests("/api/tags").size(), 1);

        // Once the tags change, the next read still returns the earlier result, available, and
        // starts a new check that finds noModel.
        m_server->setAnswer("/api/tags", Server::tags({}));
        QCOMPARE(service->availability(), Availability::available);
        QVERIFY(changed.wait(5000));
        // That read started the next check.
        QCOMPARE(service->availability(), Availability::noModel);
        // Three tags requests: the shared first check, the check started at the read above, and
        // the one started by the read that saw noModel.
        TRY_COMPARE_WITH_TIMEOUT(m_server->requests("/api/tags").size(), 3, 5000);
    }

    // After a check has found noModel, a translation ends with that message and sends no chat
    // request.
    void unavailableEndsAtOnce()
    {
        m_server->setAnswer("/api/tags", Server::tags({}));
        const auto service = makeService(m_server->hostVariable());
        QSignalSpy changed(service.get(), &LocalModelService::availabilityChanged);
        service->availability();
        QVERIFY(changed.wait(5000));
        const Outcome outcome = run(translate(service, u"Let’s circle back."_s));
        QCOMPARE(outcome.elements, QStringList());
        QCOMPARE(outcome.error,
            std::optional<StreamError>(TranslationError::localModelUnavailable(
                u"No on-device model is downloaded yet. Run “ollama pull llama3.2”, then try again."_s)));
        QCOMPARE(m_server->requests("/api/chat").size(), 0);
    }

    // The request carries "think": false only when the model lists the thinking capability; a show
    // reply with no capabilities, as from an older service, leaves the member out.
    void requestBody_data()
    {
        QTest::addColumn<std::optional<QStringList>>("capabilities");
        // Whether the chat says "think": false.
        QTest::addColumn<bool>("think");
        QTest::newRow("a model that cannot think") << std::optional(QStringList { u"completion"_s }) << false;
        QTest::newRow("a model that can think") << std::optional(QStringList { u"completion"_s, u"thinking"_s }) << true;
        QTest::newRow("a service too old to say") << std::optional<QStringList>() << false;
    }
    void requestBody()
    {
        QFETCH(std::optional<QStringList>, capabilities);
        QFETCH(bool, think);
        m_server->setAnswer("/api/tags", oneChatModel());
        m_server->setAnswer("/api/show", Server::show(capabilities));
        m_server->enqueue(Server::chat({ u"Fine."_s }));
        const auto service = makeService(m_server->hostVariable());
        // 6,500 user-perceived characters of two code points each.
        const QString character = u"e\u0301"_s;
        // 6,500 characters of two code points each are cut to 6,000 user-perceived characters in
        // the user message.
        const Outcome outcome = run(translate(service, character.repeated(6500), 1.2, Tone::roast, Direction::toCorporate));
        QCOMPARE(outcome.elements, QStringList { u"Fine."_s });
        QCOMPARE(outcome.error, std::nullopt);

        // One tags check and one /api/show request that names the chosen model.
        QCOMPARE(m_server->requests("/api/tags").size(), 1);
        const QList<SseTestServer::Request> shows = m_server->requests("/api/show");
        QCOMPARE(shows.size(), 1);
        QCOMPARE(jsonBody(shows.first()), (QJsonObject { { u"model"_s, u"llama3.2:latest"_s } }));
        const QList<SseTestServer::Request> chats = m_server->requests("/api/chat");
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().method, QByteArray("POST"));
        const QJsonObject body = jsonBody(chats.first());
        QCOMPARE(body.value(u"model"_s).toString(), u"llama3.2:latest"_s);
        QCOMPARE(body.value(u"stream"_s), QJsonValue(true));
        QCOMPARE(body.contains(u"think"_s), think);
        if (think) {
            QCOMPARE(body.value(u"think"_s), QJsonValue(false));
        }
        const QJsonArray messages = body.value(u"messages"_s).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject(),
            (QJsonObject {
                { u"role"_s, u"system"_s }, { u"content"_s, PromptBuilder::systemPrompt(Direction::toCorporate, Tone::roast) } }));
        QCOMPARE(messages.at(1).toObject(),
            (QJsonObject { { u"role"_s, u"user"_s },
                { u"content"_s, QString(u"Translate this:\n\"\"\"\n"_s + character.repeated(6000) + u"\n\"\"\""_s) } }));
        const QJsonObject options = body.value(u"options"_s).toObject();
        QCOMPARE(options.value(u"temperature"_s).toDouble(), 1.2);
        QCOMPARE(options.value(u"num_predict"_s).toInt(), 400);

        // The capabilities are asked once per model, not on every check.
        m_server->enqueue(Server::chat({ u"Again."_s }));
        QCOMPARE(run(translate(service, u"Hi"_s)).elements, QStringList { u"Again."_s });
        // The second translation checks the tags again, making two requests, but does not ask
        // /api/show again.
        QCOMPARE(m_server->requests("/api/tags").size(), 2);
        QCOMPARE(m_server->requests("/api/show").size(), 1);
        QCOMPARE(jsonBody(m_server->requests("/api/chat").last()).contains(u"think"_s), think);
    }

    void modelChoice_data()
    {
        QTest::addColumn<Reply>("tags");
        QTest::addColumn<QString>("model");
        // Embedding models are skipped even though they are the newest. Among the chat models,
        // mistral (February) beats gemma3 (20 January) and llama3.2 (10 January).
        QTest::newRow("newest chat model, embedding models skipped")
            << Server::tags({ { u"llama3.2:latest"_s, u"2025-01-10T09:00:00Z"_s, u"llama"_s },
                   { u"nomic-embed-text:latest"_s, u"2025-03-01T09:00:00Z"_s, u"nomic-bert"_s },
                   { u"mistral:7b"_s, u"2025-02-01T09:00:00.5Z"_s, u"llama"_s },
                   { u"all-minilm:latest"_s, u"2025-03-02T09:00:00Z"_s, u"bert"_s },
                   { u"gemma3:4b"_s, u"2025-01-20T09:00:00Z"_s, u"gemma3"_s } })
            << u"mistral:7b"_s;
        // 10:00 at +09:00 is 01:00 UTC, before 02:00 UTC.
        QTest::newRow("times in different zones") << Server::tags({ { u"qwen2.5:3b"_s, u"2025-06-01T10:00:00+09:00"_s, u"qwen2"_s },
            { u"phi3:mini"_s, u"2025-06-01T02:00:00.000000001Z"_s, u"phi3"_s } })
                                                  << u"phi3:mini"_s;
        // A date that cannot be parsed ranks below any real date.
        QTest::newRow("unreadable date counts as oldest") << Server::tags(
            { { u"odd:latest"_s, u"yesterday"_s, u"llama"_s }, { u"llama3.2:latest"_s, u"2024-01-01T00:00:00Z"_s, u"llama"_s } })
                                                          << u"llama3.2:latest"_s;
    }
    void modelChoice()
    {
        QFETCH(Reply, tags);
        QFETCH(QString, model);
        m_server->setAnswer("/api/tags", tags);
        m_server->enqueue(Server::chat({ u"Fine."_s }));
        const Outcome outcome = run(translate(makeService(m_server->hostVariable()), u"Hi"_s));
        QCOMPARE(outcome.error, std::nullopt);
        QCOMPARE(m_server->requests("/api/chat").size(), 1);
        QCOMPARE(jsonBody(m_server->requests("/api/chat").first()).value(u"model"_s).toString(), model);
    }

    // Each element is the whole answer so far. An empty error column means the answer must end
    // without an error.
    void streaming_data()
    {
        QTest::addColumn<Reply>("chat");
        QTest::addColumn<QStringList>("elements");
        // Empty when the answer finishes normally.
        QTest::addColumn<QString>("error");

        // An extra blank line sits between two pieces and must be skipped. Writes of three bytes
        // cut inside the two-byte ö and the four-byte emoji, so decoding has to wait for the whole
        // line.
        const QByteArray pieces = Server::chatLine(u"Lay"_s) + Server::chatLine(u"öffs"_s) + "\n" + Server::chatLine(u" …"_s)
            + Server::chatLine(u"🎉"_s) + Server::chatLine(QString(), true);
        QTest::newRow("split across writes and inside characters")
            << Server::split(pieces, 3) << QStringList { u"Lay"_s, u"Layöffs"_s, u"Layöffs …"_s, u"Layöffs …🎉"_s } << QString();
        // Content on the done line counts as the last piece.
        QTest::newRow("last piece with done") << Server::split(Server::chatLine(u"Lay"_s) + Server::chatLine(u"offs."_s, true), 1000)
                                              << QStringList { u"Lay"_s, u"Layoffs."_s } << QString();
        // The final line has no line feed, but the body ends there and the line is still read.
        QTest::newRow("last line without a line feed")
            << Server::split(Server::chatLine(u"Lay"_s) + Server::chatLine(QString(), true).chopped(1), 1000) << QStringList { u"Lay"_s }
            << QString();

        // Reading stops at the error line, so the piece after it is never delivered.
        QTest::newRow("error line mid-stream") << Server::split(
            Server::chatLine(u"Lay"_s) + "{\"error\":\"an error was encountered while running the model\"}\n" + Server::chatLine(u"offs"_s),
            1000) << QStringList { u"Lay"_s } << u"an error was encountered while running the model"_s;
        QTest::newRow("missing model") << Server::status(
            404, "{\"error\":\"model \\\"llama3.2:latest\\\" not found, try pulling it first\"}")
                                       << QStringList() << u"model \"llama3.2:latest\" not found, try pulling it first"_s;
        // A body that is not JSON is shown after a prefix with the HTTP code; the trailing line
        // feed does not appear.
        QTest::newRow("HTTP error without JSON") << Server::status(500, "Internal Server Error\n") << QStringList()
                                                 << u"The on-device model service answered with HTTP 500. Internal Server Error"_s;
        QTest::newRow("HTTP error with an object")
            << Server::status(400, "{\"error\":{\"message\":\"bad\"}}") << QStringList() << u"{\"message\":\"bad\"}"_s;
        // 30,000 levels of nesting are treated like a body that is not JSON. generation then cuts
        // the prefixed text to 300 characters.
        const QByteArray deep = "{\"error\":" + QByteArray(30000, '[') + QByteArray(30000, ']') + "}";
        QTest::newRow("HTTP error nested 30,000 deep") << Server::status(
            500, deep) << QStringList() << u"The on-device model service answered with HTTP 500. "_s + QString::fromLatin1(deep.left(300));
        // chat({"Lay"}) gives two writes; removing the closing one leaves the single "Lay" line,
        // and drop closes the connection without the final chunk.
        Reply dropped = Server::chat({ u"Lay"_s });
        dropped.writes.removeLast();
        dropped.ending = Server::Ending::drop;
        QTest::newRow("connection dropped before done")
            << dropped << QStringList { u"Lay"_s }
            << u"The on-device model service closed the connection before the answer was complete."_s;
        // The body ends properly, but no line ever says done.
        QTest::newRow("body ends without done") << Server::split(Server::chatLine(u"Lay"_s), 1000) << QStringList { u"Lay"_s }
                                                << u"The on-device model service ended the answer before it was complete."_s;
        // The connection stays open and nothing more arrives, so only the silence bound can end
        // the answer.
        Reply silent = Server::split(Server::chatLine(u"Lay"_s), 1000);
        silent.ending = Server::Ending::hang;
        QTest::newRow("done never sent") << silent << QStringList { u"Lay"_s }
                                         << u"The on-device model service stopped answering before the answer was complete."_s;
        QTest::newRow("not JSON") << Server::split(Server::chatLine(u"Lay"_s) + "<html>Bad Gateway</html>\n", 1000)
                                  << QStringList { u"Lay"_s } << u"The on-device model service sent a line that is not valid JSON."_s;
        // Two MiB with no line feed, sent in 256 KiB writes. The 1 MiB line bound must fire while
        // data is still coming in.
        Reply huge = Server::split(Server::chatLine(u"Lay"_s) + QByteArray(2 * 1024 * 1024, 'x') + "\n", 256 * 1024);
        huge.ending = Server::Ending::hang;
        QTest::newRow("line of megabytes") << huge << QStringList { u"Lay"_s }
                                           << u"The on-device model service sent a line longer than 1 MiB."_s;
        // After the first line, 64 KiB of 'x' with no line feed is sent again and again for as
        // long as the client reads.
        Reply endless;
        endless.writes = { { {}, Server::chatLine(u"Lay"_s) }, { {}, QByteArray(64 * 1024, 'x') } };
        endless.ending = Server::Ending::repeatLast;
        QTest::newRow("line that never ends") << endless << QStringList { u"Lay"_s }
                                              << u"The on-device model service sent a line longer than 1 MiB."_s;
    }
    void streaming()
    {
        QFETCH(Reply, chat);
        QFETCH(QStringList, elements);
        QFETCH(QString, error);
        m_server->setAnswer("/api/tags", oneChatModel());
        m_server->enqueue(chat);
        QSignalSpy closedEarly(m_server.get(), &SseTestServer::clientClosedEarly);
        const Outcome outcome = run(translate(makeService(m_server->hostVariable()), u"Hi"_s));

        QCOMPARE(outcome.elements, elements);
        if (error.isEmpty()) {
            QCOMPARE(outcome.error, std::nullopt);
            return;
        }
        QCOMPARE(outcome.error, std::optional(generation(error)));
        // Hang and repeatLast never finish on their own, so the client must be the one that
        // closes, exactly once.
        if (chat.ending == Server::Ending::hang || chat.ending == Server::Ending::repeatLast) {
            // The client let go of an answer that had not ended.
            TRY_COMPARE_WITH_TIMEOUT(closedEarly.count(), 1, 5000);
        }
    }

    // Lines that arrive together are not handed over one by one: each
    // element is the answer so far, and none of it is lost.
    void burstComesOutAsTheAnswerSoFar()
    {
        // Sent as one write, the 300 lines arrive together and must come out as fewer than 30
        // elements, each longer than the one before and starting with it.
        constexpr int pieceCount = 300;
        QByteArray body;
        QString answer;
        for (int i = 0; i < pieceCount; ++i) {
            const QString piece = u"w%1 "_s.arg(i);
            body += Server::chatLine(piece);
            answer += piece;
        }
        body += Server::chatLine(QString(), true);
        m_server->setAnswer("/api/tags", oneChatModel());
        m_server->enqueue(Server::split(body, body.size()));
        const Outcome outcome = run(translate(makeService(m_server->hostVariable()), u"Hi"_s));

        QCOMPARE(outcome.error, std::nullopt);
        QVERIFY(!outcome.elements.isEmpty());
        QCOMPARE(outcome.elements.last(), answer);
        for (qsizetype i = 1; i < outcome.elements.size(); ++i) {
            const QString &before = outcome.elements.at(i - 1);
            QVERIFY2(before.size() < outcome.elements.at(i).size() && outcome.elements.at(i).startsWith(before), qPrintable(before));
        }
        QVERIFY2(outcome.elements.size() < pieceCount / 10, qPrintable(QString::number(outcome.elements.size())));
    }

    void serviceTextIsShownAsOneShortLine()
    {
        m_server->setAnswer("/api/tags", oneChatModel());
        // Control characters followed by 512 KiB of 'x', sent as an error line cut into 64 KiB
        // writes.
        const QString text = u"\x1b]0;owned\x07Model\r\nfailed\x1b[2J"_s + QString(512 * 1024, u'x');
        m_server->enqueue(
            Server::split(QJsonDocument(QJsonObject { { u"error"_s, text } }).toJson(QJsonDocument::Compact) + '\n', 64 * 1024));
        const Outcome outcome = run(translate(makeService(m_server->hostVariable()), u"Text."_s));
        QVERIFY(outcome.error);
        const QString shown = outcome.error->description();
        // Each control character is replaced by a space, and the text is cut to 300 characters.
        QVERIFY2(shown.startsWith(u" ]0;owned Model  failed"_s), qPrintable(shown.left(40)));
        QCOMPARE(shown.size(), 300);
        for (const QChar c : shown) {
            QVERIFY2(c.isPrint() || c == u' ', qPrintable(QString::number(c.unicode(), 16)));
        }
    }

    // Blank lines, empty content and lines without a message do not reset the silence bound;
    // non-empty thinking does.
    void keepAlivesAreNotProgress_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Whether the line moves the answer on: the model's thinking does.
        QTest::addColumn<bool>("progress");
        QTest::newRow("blank line") << QByteArray("\n") << false;
        QTest::newRow("blanks and a carriage return") << QByteArray(" \t\r\n") << false;
        QTest::newRow("empty content") << Server::chatLine(QString()) << false;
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
        Reply chat = Server::chat({ u"Lay"_s, u"offs."_s }, 20ms);
        for (int i = 0; i < 12; ++i) {
            // Inserting at index 1 puts the 12 copies between "Lay" and "offs.", each 20 ms apart,
            // for 240 ms in all.
            chat.writes.insert(1, { 20ms, line });
        }
        m_server->setAnswer("/api/tags", oneChatModel());
        m_server->enqueue(chat);
        LocalModelService::Limits limits = testLimits();
        // Silence of 100 ms, which the expected error states as 0.1 seconds.
        limits.silence = 100ms;
        const Outcome outcome = run(translate(makeService(m_server->hostVariable(), limits), u"Hi"_s));

        if (progress) {
            QCOMPARE(outcome.elements, (QStringList { u"Lay"_s, u"Layoffs."_s }));
            QCOMPARE(outcome.error, std::nullopt);
            return;
        }
        QCOMPARE(outcome.elements, QStringList { u"Lay"_s });
        QCOMPARE(outcome.error, std::optional(generation(u"The on-device model service sent nothing new for 0.1 seconds."_s)));
    }

    void serviceGoneBeforeTheChat()
    {
        m_server->setAnswer("/api/tags", oneChatModel());
        // The service stops right after telling what the model can do.
        connect(m_server.get(), &SseTestServer::requestReceived, m_server.get(), [this](const SseTestServer::Request &request) {
            if (request.target == "/api/show") {
                // The zero-delay timer closes the server after the current request has been
                // handled, so the /api/show answer still goes out.
                QTimer::singleShot(0, m_server.get(), [this] { m_server->close(); });
            }
        });
        const auto service = makeService(m_server->hostVariable());
        QSignalSpy changed(service.get(), &LocalModelService::availabilityChanged);
        const Outcome outcome = run(translate(service, u"Hi"_s));
        // With no program in the temporary PATH directory, the recheck finds notInstalled.
        QCOMPARE(outcome.error,
            std::optional<StreamError>(TranslationError::localModelUnavailable(*LocalModelProvider::message(Availability::notInstalled))));
        // The failure checked again, so the next reader already knows.
        TRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
        QCOMPARE(service->lastAvailability(), Availability::notInstalled);
    }

    void consumerCancelStopsGeneration_data()
    {
        QTest::addColumn<bool>("dropInsteadOfCancel");
        QTest::newRow("cancel") << false;
        QTest::newRow("drop") << true;
    }
    void consumerCancelStopsGeneration()
    {
        QFETCH(bool, dropInsteadOfCancel);
        m_server->setAnswer("/api/tags", oneChatModel());
        // Two lines, "Lay" and then "offs" after 200 ms, with no done line, so the answer is still
        // running when the consumer stops.
        Reply endless = Server::chat({ u"Lay"_s, u"offs"_s });
        endless.writes.removeLast();
        endless.writes.last().delay = 200ms;
        endless.ending = Server::Ending::hang;
        m_server->enqueue(endless);
        QSignalSpy closedEarly(m_server.get(), &SseTestServer::clientClosedEarly);
        QSignalSpy completed(m_server.get(), &SseTestServer::responseCompleted);
        const auto service = makeService(m_server->hostVariable());
        {
            TranslationStream stream = translate(service, u"Let’s align on synergies."_s);
            QCOMPARE(QCoro::waitFor(nextElement(stream)), std::optional(u"Lay"_s));
            if (!dropInsteadOfCancel) {
                stream.cancel();
                // After cancel(), the error reads as cancelled at once.
                QCOMPARE(stream.error(), std::optional(StreamError::cancelled()));
            }
        }
        // Both ways of stopping must close the connection exactly once.
        QVERIFY(closedEarly.wait(5000));
        QCOMPARE(closedEarly.count(), 1);
    }

    void prewarm_data()
    {
        QTest::addColumn<Reply>("tags");
        QTest::addColumn<bool>("loads");
        QTest::newRow("a model to load") << oneChatModel() << true;
        QTest::newRow("nothing to load") << Server::tags({}) << false;
    }
    void prewarm()
    {
        QFETCH(Reply, tags);
        QFETCH(bool, loads);
        m_server->setAnswer("/api/tags", tags);
        // Loading never ends.
        Reply loading;
        loading.ending = Server::Ending::hang;
        m_server->setFallback(loading);
        auto service = makeService(m_server->hostVariable());
        QSignalSpy changed(service.get(), &LocalModelService::availabilityChanged);
        QSignalSpy closedEarly(m_server.get(), &SseTestServer::clientClosedEarly);

        LocalModelProvider::prewarm(service.get());
        // prewarm returns before any request has reached the server.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(changed.wait(5000));
        if (!loads) {
            // The wait gives a load request time to appear; none should.
            QTest::qWait(100);
            QCOMPARE(m_server->requests("/api/chat").size(), 0);
            return;
        }
        TRY_COMPARE_WITH_TIMEOUT(m_server->requests("/api/chat").size(), 1, 5000);
        const QJsonObject body = jsonBody(m_server->requests("/api/chat").first());
        QCOMPARE(body.value(u"model"_s).toString(), u"llama3.2:latest"_s);
        // The load is a chat for the chosen model with an empty message list.
        QCOMPARE(body.value(u"messages"_s).toArray(), QJsonArray());
        // Nothing waited for the load; going away ends it.
        service.reset();
        QVERIFY(closedEarly.wait(5000));
    }

private:
    QByteArray m_savedPath;
    QByteArray m_savedHost;
    // The temporary directory that PATH points at during a test.
    std::unique_ptr<QTemporaryDir> m_bin;
    std::unique_ptr<SseTestServer> m_server;
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLocalModelProvider)
#include "tst_localmodelprovider.moc"
