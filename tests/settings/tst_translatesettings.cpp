// `tralvento translate` over a settings file it must not change: one with a
// shortcut that does not decode, or something that is not a regular file.

#include "PromptBuilder.h"
#include "SseTestServer.h"
#include "ZeroDevice.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Runs the built translate command as a child process against a temporary config home and a local
// SSE server, and checks that a settings path it cannot fully use is left exactly as it was. Rows
// put either a settings file whose stored shortcut does not decode, or a symlink to a zero device,
// a named pipe or a folder, at the settings path. runTranslate starts the child with that config
// home and waits for it without blocking the event loop the server needs. snapshot records the
// path's type, mode and bytes before and after, and the folder listing is compared too. The single
// request the server sees shows whether the model and tone came from the file or from the command
// line.
class TestTranslateSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsFileUntouched_data();
    void settingsFileUntouched();
};

namespace {

// The defaults, exit code -1 and empty output, are what runTranslate returns when the child fails
// to start, times out or crashes, so such a run fails the exit-code comparison.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// XDG_CONFIG_HOME points at configHome, under which the test lays out Tralvento/Tralvento.conf;
// stdin is closed at once and the result is read only after a normal exit.
Outcome runTranslate(const QString &configHome, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, configHome);
    // The key comes from here, so no secret store is asked.
    environment.insert(u"TRALVENTO_API_KEY"_s, u"sk-test"_s);
    process.setProcessEnvironment(environment);
    // The spy exists before start, so a finish that comes early is still counted by the wait
    // below.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(TRALVENTO_BINARY), QStringList { u"translate"_s } + arguments);
    if (!process.waitForStarted()) {
        return {};
    }
    process.closeWriteChannel();
    // The server answers from this thread's event loop: wait without blocking it.
    if (!finished.wait(60000) || process.exitStatus() != QProcess::NormalExit) {
        // On timeout or crash the child is killed and reaped before the default Outcome is
        // returned.
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// The file's kind and bytes, or where its link points and what is there.
QByteArray snapshot(const QString &path)
{
    // lstat, not stat, so a link is described itself and then followed by recursion; a path that
    // does not exist snapshots as "missing".
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return "missing";
    }
    // st_mode in octal holds the file type and permission bits, so a changed type or chmod changes
    // the snapshot.
    QByteArray kind = QByteArray::number(info.st_mode, 8);
    if (S_ISLNK(info.st_mode)) {
        const QString target = QFile::symLinkTarget(path);
        // For the zero row this gives the link's mode, its target and the target's mode; the
        // target is a device, not a regular file, so it is never read.
        return kind + ' ' + QFile::encodeName(target) + " -> " + snapshot(target);
    }
    QFile file(path);
    // S_ISREG is tested before open, so a named pipe is never opened, which would wait for a
    // writer, and a folder or device gives its mode alone.
    if (S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly)) {
        return kind + ' ' + file.readAll();
    }
    return kind;
}

}

void TestTranslateSettings::settingsFileUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("shortcut");

    // The three file rows hold shortcuts that do not decode: modifiers beyond 32 bits, a negative
    // key code, and text that is not JSON; the other rows leave the shortcut empty.
    QTest::newRow("shortcut modifiers 2^40") << u"file"_s << QByteArray(R"({"keyCode":17,"modifiers":1099511627776})");
    QTest::newRow("shortcut key code -1") << u"file"_s << QByteArray(R"({"keyCode":-1,"modifiers":2304})");
    QTest::newRow("shortcut not json") << u"file"_s << QByteArray("Ctrl+Alt+T");
    QTest::newRow("link to a zero device") << u"zero"_s << QByteArray();
    QTest::newRow("named pipe") << u"pipe"_s << QByteArray();
    QTest::newRow("folder") << u"folder"_s << QByteArray();
}

void TestTranslateSettings::settingsFileUntouched()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, shortcut);

    SseTestServer server;
    QVERIFY(server.listen());
    // Every request gets the same streamed answer, which must reach stdout as one line.
    server.setFallback(SseTestServer::events({ u"Layoffs."_s }));
    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    const QString path = configHome.filePath(u"Tralvento/Tralvento.conf"_s);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QStringList arguments;
    if (kind == u"file") {
        // The endpoint, model and tone come from the file: proof it was read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The shortcut goes in as a quoted @ByteArray value with its double quotes escaped, e.g.
        // translateShortcut="@ByteArray({\"keyCode\":-1,\"modifiers\":2304})".
        file.write("[General]\nprovider=openAICompatible\nendpointURL=" + server.url(u"/v1/"_s).toUtf8()
            + "\nendpointModel=file-model\ndefaultTone=roast\ntranslateShortcut=\"@ByteArray(" + QByteArray(shortcut).replace('"', "\\\"")
            + ")\"\n");
    } else {
        if (kind == u"zero") {
            const QString device = zeroDevice(configHome.path());
            if (device.isEmpty()) {
                QSKIP("No zero device here that a faulty write could not replace");
            }
            QVERIFY(QFile::link(device, path));
        } else if (kind == u"pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        // Nothing can be read from these paths, so endpoint and model come from flags and the tone
        // stays normal, as checked at the end.
        arguments << u"--endpoint"_s << server.url(u"/v1/"_s) << u"--model"_s << u"file-model"_s;
    }
    // Both snapshots are taken before the run, so a rewrite, a replacement, or any file left
    // beside it, hidden ones included, fails the comparisons after it.
    const QByteArray before = snapshot(path);
    const QStringList folderBefore = QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const Outcome outcome = runTranslate(configHome.path(), arguments << u"We're optimising headcount."_s);

    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.out, QByteArray("Layoffs.\n"));
    // File rows must run with nothing on stderr.
    if (kind == u"file") {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        // One line, naming the file.
        QCOMPARE(outcome.err.count('\n'), 1);
        QVERIFY2(outcome.err.contains(QFile::encodeName(path)), outcome.err.constData());
    }
    QCOMPARE(snapshot(path), before);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), folderBefore);

    const QList<SseTestServer::Request> requests = server.requests();
    // Exactly one request, so an unreadable settings path causes no retry.
    QCOMPARE(requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(requests.constFirst().body).object();
    QCOMPARE(body.value(u"model"_s).toString(), u"file-model"_s);
    const QString systemPrompt = body.value(u"messages"_s).toArray().at(0).toObject().value(u"content"_s).toString();
    // Roast for the file rows proves the file's tone was read despite its bad shortcut.
    QCOMPARE(systemPrompt, PromptBuilder::toHuman(kind == u"file" ? Tone::roast : Tone::normal));
}

QTEST_GUILESS_MAIN(TestTranslateSettings)
#include "tst_translatesettings.moc"
