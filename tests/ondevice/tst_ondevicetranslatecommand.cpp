// `tralvento translate` with the saved settings untouched: the on-device
// model, reached as a local model service on loopback.

#include "SseTestServer.h"
#include "PromptBuilder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs the built binary's translate command as a child process against an SseTestServer on
// loopback. HOME and XDG_CONFIG_HOME point at an empty temporary directory so the settings are
// fresh. PATH holds only an optional stub "ollama", and OLLAMA_HOST names the server's port, open
// or closed. Each case checks the exit code, stdout and the last stderr line; on success it also
// checks the chat body the command sent. Declaring Response as a metatype makes it usable as a
// QTest data column.
Q_DECLARE_METATYPE(SseTestServer::Response)

namespace {

struct Outcome
{
    // translate returns -1 when the process could not start, timed out or exited abnormally.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // Trimming first removes the final line feed, so the last element is the last printed line;
    // empty stderr gives an empty string.
    QString lastErrorLine() const { return QString::fromUtf8(err.trimmed().split('\n').constLast()); }
};

}

class TestOnDeviceTranslateCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One success row and one row for each availability failure as a user sees it. The answer
    // streams as "\"Lay", "offs" and ".\"\n" 20 ms apart, yet the expected output is "Layoffs."
    // and one line feed, without the quotes.
    void run_data()
    {
        QTest::addColumn<bool>("serviceRuns");
        QTest::addColumn<bool>("programOnPath");
        QTest::addColumn<SseTestServer::Response>("tags");
        QTest::addColumn<SseTestServer::Response>("chat");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("lastErrorLine");

        const auto chatModel = SseTestServer::tags({ { u"llama3.2:latest"_s, u"2025-01-10T09:00:00Z"_s, u"llama"_s } });
        const auto answer = SseTestServer::chat({ u"\"Lay"_s, u"offs"_s, u".\"\n"_s }, std::chrono::milliseconds(20));
        const SseTestServer::Response none;

        QTest::newRow("service runs") << true << false << chatModel << answer << 0 << QByteArray("Layoffs.\n") << QString();
        QTest::newRow("no service, no program")
            << false << false << none << none << 1 << QByteArray()
            << u"No on-device model is installed. Install Ollama, or switch to a custom endpoint in Settings › AI Provider."_s;
        QTest::newRow("no service, program on PATH")
            << false << true << none << none << 1 << QByteArray()
            << u"The on-device model service isn’t running. Start Ollama, or choose another provider."_s;
        QTest::newRow("no chat model") << true << true << SseTestServer::tags({}) << none << 1 << QByteArray()
                                       << u"No on-device model is downloaded yet. Run “ollama pull llama3.2”, then try again."_s;
        // The tag list still names the model, but the chat gets 404, and the service's error text
        // becomes the last stderr line.
        QTest::newRow("model deleted since the check")
            << true << true << chatModel
            << SseTestServer::status(404, "{\"error\":\"model \\\"llama3.2:latest\\\" not found, try pulling it first\"}") << 1
            << QByteArray() << u"model \"llama3.2:latest\" not found, try pulling it first"_s;
    }

    void run()
    {
        QFETCH(bool, serviceRuns);
        QFETCH(bool, programOnPath);
        QFETCH(SseTestServer::Response, tags);
        QFETCH(SseTestServer::Response, chat);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QString, lastErrorLine);

        SseTestServer server;
        QVERIFY(server.listen());
        server.setAnswer("/api/tags", tags);
        // /api/show lists only the completion capability, so the body must not carry a think
        // member.
        server.setAnswer("/api/show", SseTestServer::show(QStringList { u"completion"_s }));
        server.enqueue(chat);
        QByteArray host = server.hostVariable();
        if (!serviceRuns) {
            // The listener closes but its port stays in OLLAMA_HOST, so the command finds nothing
            // on it.
            server.close();
        }

        QTemporaryDir home;
        QTemporaryDir bin;
        QVERIFY(home.isValid() && bin.isValid());
        if (programOnPath) {
            QFile program(bin.filePath(u"ollama"_s));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"TRALVENTO_API_KEY"_s);
        // Fresh settings: the on-device provider.
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"PATH"_s, bin.path());
        environment.insert(u"OLLAMA_HOST"_s, QString::fromLatin1(host));

        const QString text = u"Let's circle back on this offline"_s;
        const Outcome outcome = translate(environment, { text });
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.out, out);
        if (exitCode != 0) {
            QCOMPARE(outcome.lastErrorLine(), lastErrorLine);
            return;
        }
        QCOMPARE(outcome.err, QByteArray());
        const QList<SseTestServer::Request> chats = server.requests("/api/chat");
        QCOMPARE(chats.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(chats.first().body).object();
        QCOMPARE(body.value(u"model"_s).toString(), u"llama3.2:latest"_s);
        const QJsonArray messages = body.value(u"messages"_s).toArray();
        QCOMPARE(messages.size(), 2);
        // The messages must equal what PromptBuilder builds for the normal tone and for the input
        // text.
        QCOMPARE(messages.at(0).toObject().value(u"content"_s).toString(), PromptBuilder::toHuman(Tone::normal));
        QCOMPARE(messages.at(1).toObject().value(u"content"_s).toString(), PromptBuilder::userMessage(text));
        const QJsonObject options = body.value(u"options"_s).toObject();
        // Expected defaults: temperature 0.5, at most 400 tokens.
        QCOMPARE(options.value(u"temperature"_s).toDouble(), 0.5);
        QCOMPARE(options.value(u"num_predict"_s).toInt(), 400);
        QVERIFY(!body.contains(u"think"_s));
    }

    // A model that can think is asked not to, and what thinking still comes,
    // as its own member or inline, is never printed.
    void thinkingModelPrintsOnlyTheAnswer()
    {
        SseTestServer server;
        QVERIFY(server.listen());
        server.setAnswer("/api/tags", SseTestServer::tags({ { u"qwen3:4b"_s, u"2025-05-01T09:00:00Z"_s, u"qwen3"_s } }));
        // The thinking capability is listed, so the chat body must set think to false.
        server.setAnswer("/api/show", SseTestServer::show(QStringList { u"completion"_s, u"thinking"_s }));
        SseTestServer::Response chat;
        // The first line holds only a thinking member. The next two carry a <think> block inside
        // content, with the closing tag split across lines and blank lines after it. Only
        // "Layoffs." and a line feed may be printed.
        chat.writes = { { {}, SseTestServer::chatLine(QString(), false, u"The user wants plain words."_s) },
            { {}, SseTestServer::chatLine(u"<think>Still thinking.</th"_s) }, { {}, SseTestServer::chatLine(u"ink>\n\nLay"_s) },
            { {}, SseTestServer::chatLine(u"offs."_s) }, { {}, SseTestServer::chatLine(QString(), true) } };
        server.enqueue(chat);

        QTemporaryDir home;
        QTemporaryDir bin;
        QVERIFY(home.isValid() && bin.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"TRALVENTO_API_KEY"_s);
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"PATH"_s, bin.path());
        environment.insert(u"OLLAMA_HOST"_s, QString::fromLatin1(server.hostVariable()));

        const Outcome outcome = translate(environment, { u"We are rightsizing."_s });
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("Layoffs.\n"));
        const QList<SseTestServer::Request> chats = server.requests("/api/chat");
        QCOMPARE(chats.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(chats.first().body).object().value(u"think"_s), QJsonValue(false));
    }

private:
    // Runs the binary as "translate" plus the arguments. If it fails to start, passes the 60 s
    // limit or exits abnormally, the process is killed and reaped and the default Outcome with
    // exit code -1 is returned.
    static Outcome translate(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral(TRALVENTO_BINARY), QStringList { u"translate"_s } + arguments);
        if (!process.waitForStarted()) {
            return {};
        }
        // Closing stdin right away gives the child end of input instead of an open pipe.
        process.closeWriteChannel();
        // The server answers from this thread's event loop: wait without blocking it.
        if (!finished.wait(60000) || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
    }
};

// Runs under a QCoreApplication; no GUI is needed to start processes or serve loopback requests.
QTEST_GUILESS_MAIN(TestOnDeviceTranslateCommand)
#include "tst_ondevicetranslatecommand.moc"
