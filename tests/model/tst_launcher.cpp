/*
 * Runs the built launcher as a separate process and checks its exit code and both output streams.
 * Data rows cover --version and --help, an unknown command, a subcommand's own help, and commands
 * that need a display, run either with none or with an address that no server answers. A last test
 * copies the binary alone into a temporary folder and expects the launcher to name the program it
 * cannot find beside it.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The launcher answers --version, --help and mistakes itself and hands each
// command to the program that runs it.
class TestLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commands_data();
    void commands();
    void missingProgram();
};

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Exit code stays -1 when the process does not finish within 20 seconds or crashes, so such a run
// fails every row's exit-code comparison; its output is still read and shown.
Run run(const QString &program, const QStringList &arguments, const QString &display = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display, or one nobody serves: the desktop program's commands must
    // not reach one.
    environment.remove(u"DISPLAY"_s);
    // An empty display leaves DISPLAY unset; a value such as ":4091" points at a display that is
    // expected to have no server.
    if (!display.isEmpty()) {
        environment.insert(u"DISPLAY"_s, display);
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}

void TestLauncher::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("display");

    QTest::newRow("version") << QStringList { u"--version"_s } << 0 << QByteArray("tralvento " TRALVENTO_VERSION "\n") << QByteArray()
                             << QString();
    QTest::newRow("help") << QStringList { u"--help"_s } << 0 << QByteArray("Usage: tralvento [<command> [options]]") << QByteArray()
                          << QString();
    QTest::newRow("unknown command") << QStringList { u"transmogrify"_s } << 2 << QByteArray()
                                     << QByteArray("tralvento: unknown command 'transmogrify'\n\nUsage: tralvento") << QString();
    // Each of these runs in the program that owns it.
    QTest::newRow("translate's own help") << QStringList { u"translate"_s, u"--help"_s } << 0 << QByteArray("--endpoint") << QByteArray()
                                          << QString();
    // With no arguments the launcher hands off to the resident program, which must fail here with
    // exit code 1 for lack of a display.
    QTest::newRow("resident program without a display")
        << QStringList() << 1 << QByteArray() << QByteArray("tralvento: Tralvento needs a Wayland or X11 display (neither WAYLAND_DISPLAY nor DISPLAY is set)\n")
        << QString();
    QTest::newRow("desktop program without a display")
        << QStringList { u"capture"_s } << 1 << QByteArray() << QByteArray("tralvento: this command needs an X11 display\n") << QString();
    // Qt would abort on a display that does not answer.
    QTest::newRow("resident program, display not answering")
        << QStringList() << 1 << QByteArray() << QByteArray("tralvento: Tralvento needs an X11 display (cannot open display :4091)\n")
        << u":4091"_s;
    QTest::newRow("desktop program, display not answering")
        << QStringList { u"capture"_s } << 1 << QByteArray() << QByteArray("tralvento: this command needs an X11 display\n") << u":4091"_s;
}

void TestLauncher::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QString, display);

    const Run result = run(QStringLiteral(TRALVENTO_BINARY), arguments, display);

    QCOMPARE(result.exitCode, exitCode);
    // An empty expectation demands empty output; otherwise standard output only has to contain the
    // piece, while standard error must start with it, so trailing usage text is allowed.
    QVERIFY2(out.isEmpty() ? result.out.isEmpty() : result.out.contains(out), result.out.constData());
    QVERIFY2(err.isEmpty() ? result.err.isEmpty() : result.err.startsWith(err), result.err.constData());
}

void TestLauncher::missingProgram()
{
    QTemporaryDir folder;
    const QString alone = folder.filePath(u"tralvento"_s);
    QVERIFY(QFile::copy(QStringLiteral(TRALVENTO_BINARY), alone));

    const Run result = run(alone, { u"translate"_s, u"Quick sync?"_s });

    QCOMPARE(result.exitCode, 1);
    // The message names the missing program and the copied launcher's path, encoded the way the
    // file system encodes file names.
    QCOMPARE(result.err, "tralvento: the program tralvento-translate is missing next to " + QFile::encodeName(alone) + '\n');
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
