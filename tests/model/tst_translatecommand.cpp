// The `translate` command as a user runs it: the real program against a
// loopback server that streams real server-sent events.

#include "PromptBuilder.h"
#include "SseTestServer.h"
#include "TranslationError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(SseTestServer::Response)

class TestTranslateCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
    void help();
};

namespace {

struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QString lastErrorLine() const
    {
        const QList<QByteArray> lines = err.trimmed().split('\n');
        return QString::fromUtf8(lines.constLast());
    }
};

Outcome runTranslate(const QStringList &arguments, const QByteArray &input, const QString &apiKey)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TRALVENTO_API_KEY"));
    if (!apiKey.isNull()) {
        environment.insert(QStringLiteral("TRALVENTO_API_KEY"), apiKey);
    }
    process.setProcessEnvironment(environment);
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

    const QString none;
    const auto streamed = SseTestServer::events(
        { QStringLiteral("\"Lay"), QStringLiteral("offs."), QStringLiteral("\"\n") }, std::chrono::milliseconds(20));
    const QString toHumanNormal = PromptBuilder::toHuman(Tone::normal);

    QTest::newRow("arguments joined") << QStringList { QStringLiteral("We're"), QStringLiteral(" optimising"),
        QStringLiteral("headcount.") } << QByteArray()
                                      << none << streamed << 0 << QByteArray("Layoffs.\n") << none
                                      << QStringLiteral("We're  optimising headcount.") << toHumanNormal << 0.5;
    QTest::newRow("standard input, every option")
        << QStringList { QStringLiteral("--to-corporate"), QStringLiteral("--tone"), QStringLiteral("roast"),
               QStringLiteral("--regenerate") }
        << QByteArray("  I'm going to lunch.\n") << none << SseTestServer::events({ QStringLiteral("Corporate: Recharging my bandwidth.") })
        << 0 << QByteArray("Recharging my bandwidth.\n") << none << QStringLiteral("I'm going to lunch.")
        << PromptBuilder::toCorporate(Tone::roast) << 1.2;
    QTest::newRow("text after options end") << QStringList { QStringLiteral("--tone=shorter"), QStringLiteral("--"),
        QStringLiteral("--no") } << QByteArray()
                                            << none << SseTestServer::events({ QStringLiteral("No.") }) << 0 << QByteArray("No.\n") << none
                                            << QStringLiteral("--no") << PromptBuilder::toHuman(Tone::shorter) << 0.5;
    QTest::newRow("http error") << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << QStringLiteral("sk-secret")
                                << SseTestServer::status(401, "bad\nkey") << 1 << QByteArray()
                                << QStringLiteral("The AI endpoint returned HTTP 401. badkey") << QStringLiteral("Quick sync?")
                                << toHumanNormal << 0.5;
    QTest::newRow("empty answer") << QStringList { QStringLiteral("Quick sync?") } << QByteArray() << none
                                  << SseTestServer::events({ QStringLiteral(" \""), QStringLiteral(" \" ") }) << 1 << QByteArray()
                                  << TranslationError::emptyResponse().errorDescription() << QStringLiteral("Quick sync?") << toHumanNormal
                                  << 0.5;
    // The platform's own description, whatever its wording.
    QTest::newRow("server unreachable") << QStringList { QStringLiteral("--endpoint"), QStringLiteral("http://127.0.0.1:1/v1"),
        QStringLiteral("Hi") } << QByteArray()
                                        << none << streamed << 1 << QByteArray() << QString() << QString() << QString() << 0.0;
    QTest::newRow("bad endpoint") << QStringList { QStringLiteral("--endpoint"), QStringLiteral("ftp://127.0.0.1/v1"),
        QStringLiteral("Hi") } << QByteArray()
                                  << none << streamed << 1 << QByteArray() << TranslationError::badEndpoint().errorDescription()
                                  << QString() << QString() << 0.0;
    QTest::newRow("blank arguments") << QStringList { QStringLiteral(" "), QStringLiteral("\t") } << QByteArray() << none << streamed << 0
                                     << QByteArray() << QString() << QString() << QString() << 0.0;
    QTest::newRow("blank input") << QStringList() << QByteArray(" \n\u2028\n") << none << streamed << 0 << QByteArray() << QString()
                                 << QString() << QString() << 0.0;
    QTest::newRow("unknown tone") << QStringList { QStringLiteral("--tone"), QStringLiteral("Roast"), QStringLiteral("Hi") } << QByteArray()
                                  << none << streamed << 2 << QByteArray() << QString() << QString() << QString() << 0.0;
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--api-key"), QStringLiteral("x"), QStringLiteral("Hi") }
                                    << QByteArray() << none << streamed << 2 << QByteArray() << QString() << QString() << QString() << 0.0;
    QTest::newRow("missing value") << QStringList { QStringLiteral("--model") } << QByteArray() << none << streamed << 2 << QByteArray()
                                   << QString() << QString() << QString() << 0.0;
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

    SseTestServer server;
    QVERIFY(server.listen());
    server.setFallback(response);

    const Outcome outcome = runTranslate(QStringList { QStringLiteral("--endpoint"), server.url(QStringLiteral("/v1/")),
                                             QStringLiteral("--model"), QStringLiteral("test-model") }
            + arguments,
        input, apiKey);

    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    if (exitCode == 1) {
        QVERIFY2(!outcome.lastErrorLine().isEmpty(), outcome.err.constData());
        if (!lastErrorLine.isEmpty()) {
            QCOMPARE(outcome.lastErrorLine(), lastErrorLine);
        }
    } else if (exitCode == 0) {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        QVERIFY(!outcome.err.isEmpty());
    }
    if (!apiKey.isEmpty()) {
        QVERIFY(!outcome.err.contains(apiKey.toUtf8()));
    }

    const QList<SseTestServer::Request> requests = server.requests();
    if (sentText.isNull()) {
        QCOMPARE(requests.size(), 0);
        return;
    }
    QCOMPARE(requests.size(), 1);
    const SseTestServer::Request &request = requests.constFirst();
    QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
    QCOMPARE(request.hasHeader("Authorization"), !apiKey.isNull());
    if (!apiKey.isNull()) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + apiKey.toUtf8());
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("test-model"));
    QVERIFY(body.value(QStringLiteral("temperature")).toDouble() == temperature);
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), systemPrompt);
    QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), PromptBuilder::userMessage(sentText));
}

void TestTranslateCommand::help()
{
    const Outcome outcome = runTranslate({ QStringLiteral("--help") }, QByteArray(), QString());
    QCOMPARE(outcome.exitCode, 0);
    for (const char *mentioned : { "--to-corporate", "--tone", "shorter|normal|roast", "--regenerate", "--endpoint", "--model",
             "TRALVENTO_API_KEY", "standard input" }) {
        QVERIFY2(outcome.out.contains(mentioned), mentioned);
    }
    QCOMPARE(outcome.err, QByteArray());
}

QTEST_GUILESS_MAIN(TestTranslateCommand)
#include "tst_translatecommand.moc"
